#include "platform/services.hpp"

#include "platform/windows/gdi_screen_source.hpp"
#include "platform/windows/idle_clock.hpp"
#include "platform/windows/uia_address_bar.hpp"
#include "platform/windows/window_system.hpp"

namespace velmor::platform {

std::shared_ptr<Services> make_services() {
    auto services = std::make_shared<Services>();
    services->idle = win32::make_idle_clock();
    services->screen = win32::make_gdi_screen_source();
    services->windows = win32::make_window_system();
    services->make_address_bar_reader = [] { return win32::make_uia_address_bar_reader(); };
    services->os_name = "windows";
    services->arch_name = "x86_64";
    return services;
}

}  // namespace velmor::platform
