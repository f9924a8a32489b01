#pragma once
// X protocol errors as values. Xlib reports errors through one process-wide handler whose default
// ends the process; the trap installs a handler that records errors of the displays it watches
// and hands every other display's errors to the handler that was there before.

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace velmor::platform::linux_x11 {

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display);  // starts watching `display`
    ~ErrorTrap();                          // stops watching
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to process every request sent so far, then takes the text of the first
    // error recorded since the last call, as XGetErrorText words it.
    std::optional<std::string> sync_and_take();

  private:
    Display* display_;
};

}  // namespace velmor::platform::linux_x11
