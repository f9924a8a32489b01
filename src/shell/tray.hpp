#pragma once
// A notification-area icon (X11 system tray) with a tooltip and a pop-up menu. The menu opens on
// a release of the right button, and on the left button only when asked to.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace velmor::shell {

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick } kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    int x = 0;  // pointer position on the screen
    int y = 0;
};

struct TrayIconOptions {
    std::optional<Icon> icon;
    std::string tooltip;
    std::vector<MenuItem> menu;
    bool menu_on_left_click = true;
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent& event)> on_icon_event;
};

class TrayIcon {
  public:
    // Registers the icon with the system tray and shows it; on the event-loop thread.
    static util::Result<std::unique_ptr<TrayIcon>> build(TrayIconOptions options);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

  private:
    TrayIcon() = default;
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace velmor::shell
