#pragma once
// Reads the text in the address bar of a browser window through the desktop's accessibility
// interface. One reader is created on the thread that uses it and used only there.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_system.hpp"

namespace velmor::platform {

class AddressBarReader {
  public:
    virtual ~AddressBarReader() = default;
    // The raw text of the window's first text entry, or none.
    virtual std::optional<std::string> address_bar_text(WindowId window) = 0;
};

// Creates a reader on the calling thread; null when the accessibility interface is unavailable.
using AddressBarReaderFactory = std::function<std::unique_ptr<AddressBarReader>()>;

}  // namespace velmor::platform
