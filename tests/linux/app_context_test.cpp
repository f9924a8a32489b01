// The configuration the agent builds at start: the default window icon decoded from the embedded
// icon set, and what happens when an icon cannot be decoded.

#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "shell/embedded_files.hpp"

namespace velmor::app {
namespace {

TEST(AppContext, DefaultWindowIconIsTheGoldBadgeAsRgbaPixels) {
    auto config = build_app_context();
    ASSERT_TRUE(config.ok()) << config.error();
    ASSERT_TRUE(config->default_window_icon.has_value());
    const auto& icon = *config->default_window_icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
    auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &icon.rgba[(y * 32 + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[3], 0);     // outside the round badge: transparent
    const auto* gold = pixel(8, 16);  // left of the letter, inside the badge
    EXPECT_EQ(gold[3], 255);
    EXPECT_GT(gold[0], gold[2] + 60) << "red well above blue: gold, not swapped channels";
    EXPECT_EQ(config->assets, &generated::web_files);
    EXPECT_EQ(config->permissions.size(), 138u);
}

TEST(AppContext, AnUndecodableIconIsAnErrorNotACrash) {
    EXPECT_FALSE(decode_icon("").ok());
    EXPECT_FALSE(decode_icon("\x89PNG\r\n\x1a\n truncated").ok());
    const auto* file = generated::config_files.find("icons/16x16.png");
    ASSERT_NE(file, nullptr);
    auto png = shell::decompress(*file);
    ASSERT_TRUE(png.ok());
    auto icon = decode_icon(*png);
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(icon->width, 16u);
}

}  // namespace
}  // namespace velmor::app
