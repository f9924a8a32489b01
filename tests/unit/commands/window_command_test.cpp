#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

#include "call.hpp"

namespace velmor::commands {
namespace {

class OneWindow final : public platform::WindowSystem {
  public:
    platform::WindowId foreground_window() override { return foreground; }
    bool has_bounds(platform::WindowId window) override { return window == 5; }
    std::string window_title(platform::WindowId) override { return title; }
    std::uint32_t window_process_id(platform::WindowId) override { return 77; }
    std::optional<std::string> process_image_path(std::uint32_t) override { return path; }
    std::string application_description(platform::WindowId, const std::string&) override {
        return "";
    }
    platform::WindowId framed_window(platform::WindowId, const std::string&) override { return 0; }
    std::string_view path_separators() const override { return "/"; }

    platform::WindowId foreground = 5;
    std::string title = "Docs \u00B7 wiki.example.net - Mozilla Firefox";
    std::string path = "/usr/lib/firefox-esr/firefox-esr";
};

class Bar final : public platform::AddressBarReader {
  public:
    std::optional<std::string> address_bar_text(platform::WindowId) override {
        return "https://intranet.example.com/page?id=3";
    }
};

// Dispatches one request and waits for the answer its task gives.
std::pair<bool, Answer> dispatch_and_wait(testing::Harness& h, std::string name) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    CommandRequest request{std::move(name), Json::object(),
                           Responder([answered](Answer a) { answered->set_value(std::move(a)); }),
                           InvokeContext{"main"}};
    const bool handled = dispatch_command(h.context, request);
    if (!handled) {
        return {false, util::err("<declined>")};
    }
    return {true, answer.get()};
}

TEST(GetActiveWindowCommand, AnswersTheSnapshotFromATask) {
    testing::Harness h;
    auto windows = std::make_shared<OneWindow>();
    auto services = h.context.services;
    services->windows = windows;
    services->make_address_bar_reader = [] { return std::make_unique<Bar>(); };

    auto [handled, answer] = dispatch_and_wait(h, "get_active_window");
    ASSERT_TRUE(handled);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const auto json = util::OrderedJson::parse(*answer);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"app_name", "title", "url", "timestamp"}));
    EXPECT_EQ(json["app_name"], "firefox-esr");
    EXPECT_EQ(json["title"], windows->title);
    EXPECT_EQ(json["url"], "https://intranet.example.com/page");
    const auto stamp = json["timestamp"].get<std::string>();
    EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
    EXPECT_EQ(stamp[10], 'T') << stamp;
    EXPECT_EQ(answer->find(' ', answer->find("timestamp")), std::string::npos);  // compact

    windows->foreground = 0;
    auto [handled2, failed] = dispatch_and_wait(h, "get_active_window");
    ASSERT_TRUE(handled2);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Failed to get active window");
}

// A clock the timestamp cannot express fails the lookup task as a whole: the page gets the
// run time's description of the failed task after "window lookup failed: ".
TEST(GetActiveWindowCommand, AClockBefore1970FailsTheLookupTask) {
    testing::Harness h;
    h.context.services->windows = std::make_shared<OneWindow>();
    h.context.services->make_address_bar_reader = [] { return std::make_unique<Bar>(); };
    h.context.services->clock = [] {
        return std::chrono::system_clock::time_point{} - std::chrono::milliseconds(1);
    };

    auto [handled, answer] = dispatch_and_wait(h, "get_active_window");
    ASSERT_TRUE(handled);
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(std::regex_match(answer.error(),
                                 std::regex(R"(window lookup failed: task \d+ failed with message )"
                                            R"("system time outside 1970-01-01 to 9999-12-31")")))
        << answer.error();
}

}  // namespace
}  // namespace velmor::commands
