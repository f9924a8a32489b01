// The back end as the application takes it, and what the device information is made of.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/services.hpp"
#include "platform/windows/data_folder.hpp"

namespace velmor::platform {
namespace {

TEST(WindowsServices, NamesAndParts) {
    const auto services = make_services();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->os_name, "windows");
    EXPECT_EQ(services->arch_name, "x86_64");
    EXPECT_NE(services->idle, nullptr);
    EXPECT_NE(services->screen, nullptr);
    EXPECT_NE(services->windows, nullptr);
    ASSERT_TRUE(services->make_address_bar_reader);
    auto idle = services->idle->idle_seconds();
    EXPECT_TRUE(idle.ok()) << idle.error();
}

// The host name's first source is set for every Windows process.
TEST(WindowsServices, ComputerNameIsSet) {
    const char* name = std::getenv("COMPUTERNAME");
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::string(name), "");
}

// The settings file, and so a legacy plain-text token, is looked for in %APPDATA%.
TEST(WindowsServices, DataFolderUnderTheUsersAppData) {
    const auto folder = win32::application_data_folder();
    ASSERT_TRUE(folder.has_value());
    const wchar_t* app_data = _wgetenv(L"APPDATA");
    ASSERT_NE(app_data, nullptr);
    EXPECT_EQ(*folder, std::filesystem::path(app_data) / L"com.velmor.desktop-agent");
    EXPECT_TRUE(std::filesystem::is_directory(folder->parent_path()));
}

}  // namespace
}  // namespace velmor::platform
