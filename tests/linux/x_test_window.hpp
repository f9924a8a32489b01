#pragma once
// Test fixtures on the X server named by DISPLAY: a window of one known colour at a known place,
// RandR monitors added for the length of a test, and the screen's size. No X header here: its
// macros collide with GoogleTest's names.

#include <cstdint>
#include <functional>
#include <string>

namespace velmor::testing {

// An override-redirect window (the window manager leaves it alone) filled with one colour. It is
// on screen and drawn when the constructor returns, and goes with the object.
class ColourWindow {
  public:
    ColourWindow(int x, int y, unsigned width, unsigned height, std::uint32_t rgb);
    ~ColourWindow();
    ColourWindow(const ColourWindow&) = delete;
    ColourWindow& operator=(const ColourWindow&) = delete;

    bool ok() const { return display_ != nullptr; }

  private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// A RandR monitor (xrandr --setmonitor) that is deleted again at the end of the test.
class ExtraMonitor {
  public:
    // geometry as xrandr takes it, e.g. "800/200x600/150+960+100"
    ExtraMonitor(std::string name, const std::string& geometry, bool primary);
    ~ExtraMonitor();
    ExtraMonitor(const ExtraMonitor&) = delete;
    ExtraMonitor& operator=(const ExtraMonitor&) = delete;

    bool ok() const { return ok_; }

  private:
    std::string name_;
    bool ok_ = false;
};

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of the default screen; 0 × 0 without a server.
ScreenSize screen_size();

// How many clients the X server has connected, not counting the one this asks on; -1 without a
// server.
int x_client_count();

// Installs an X error handler of its own, runs `work` (which may put in its own handler), then
// causes a BadWindow error on a connection of its own. Returns how many errors its handler saw.
int errors_seen_by_earlier_handler(const std::function<void()>& work);

// Runs `work`, puts in a handler of its own that passes every error on to the handler before it,
// runs `work` again, then causes a BadWindow error on a connection of its own. Returns how many
// errors its handler saw (a handler chain that loops would never return).
int errors_seen_by_chaining_handler(const std::function<void()>& work);

// A private X server (Xvfb) with one screen of the given geometry, e.g. "64x48x16"; ended with
// the object. display() is empty when it could not be started.
class PrivateServer {
  public:
    explicit PrivateServer(const std::string& screen);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const std::string& display() const { return display_; }

  private:
    int pid_ = -1;
    std::string display_;
};

}  // namespace velmor::testing
