#include <sys/utsname.h>

#include "platform/linux/atspi_address_bar.hpp"
#include "platform/linux/idle_clock.hpp"
#include "platform/linux/x11_screen_source.hpp"
#include "platform/linux/x11_window_system.hpp"
#include "platform/services.hpp"

namespace velmor::platform {

std::shared_ptr<Services> make_services() {
    auto services = std::make_shared<Services>();
    services->idle = linux_x11::make_x11_idle_clock();
    services->screen = linux_x11::make_x11_screen_source();
    services->windows = linux_x11::make_x11_window_system();
    services->make_address_bar_reader = [windows = services->windows] {
        return linux_atspi::make_atspi_address_bar_reader(windows);
    };
    services->os_name = "linux";
    utsname names{};
    services->arch_name = uname(&names) == 0 ? names.machine : "x86_64";
    return services;
}

}  // namespace velmor::platform
