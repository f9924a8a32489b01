#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/services.hpp"

namespace velmor::platform {
namespace {

TEST(X11IdleClock, IdleTimeFallsAfterSyntheticInput) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    auto services = make_services();
    ASSERT_EQ(std::system("xdotool mousemove 10 10"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    auto before = services->idle->idle_seconds();
    ASSERT_TRUE(before.ok()) << before.error();
    EXPECT_GE(*before, 2U);
    ASSERT_EQ(std::system("xdotool mousemove 200 200 key shift"), 0);
    auto after = services->idle->idle_seconds();
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_LT(*after, *before);
    EXPECT_EQ(*after, 0U);
}

TEST(X11IdleClock, NoDisplayNamesTheCallThatFailed) {
    const char* saved = std::getenv("DISPLAY");
    std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":987", 1);
    auto services = make_services();
    auto r = services->idle->idle_seconds();
    if (saved) {
        setenv("DISPLAY", keep.c_str(), 1);
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "XOpenDisplay failed");
}

}  // namespace
}  // namespace velmor::platform
