// The back end as the application takes it, and what the device information is made of.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/services.hpp"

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

}  // namespace
}  // namespace velmor::platform
