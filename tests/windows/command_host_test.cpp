// The commands as the page runs them, through the command host under Wine against the real Win32
// back end: the foreground window, the screen capture, the token commands on the Credential
// Manager with the legacy migration, the activity queue surviving a killed host, the settings
// file under %APPDATA%, and the command cases shared with the Linux build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cases.hpp"
#include "host_process.hpp"
#include "platform/credential_store.hpp"
#include "png_decode.hpp"
#include "store/store.hpp"
#include "test_process.hpp"
#include "util/json_parse.hpp"

namespace velmor::wintest {
namespace {

namespace fs = std::filesystem;

// The data folder as the system names it: %APPDATA%\com.velmor.desktop-agent.
fs::path roaming_data_folder() {
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    return appdata != nullptr ? fs::path(appdata) / L"com.velmor.desktop-agent" : fs::path();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test starts with an empty data folder and no stored token.
class CommandHost : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(roaming_data_folder().empty());
        ASSERT_EQ(store::default_data_dir(), roaming_data_folder());
        std::error_code error;
        fs::remove_all(roaming_data_folder(), error);
        ASSERT_TRUE(platform::make_credential_store()->keychain_delete().ok());
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(roaming_data_folder(), error);
        static_cast<void>(platform::make_credential_store()->keychain_delete());
    }
};

class WindowsHost final : public command_host::HostRunner {
  public:
    Outcome run(const std::vector<std::string>& requests) override {
        HostProcess host;
        Outcome outcome;
        if (!host.started()) {
            outcome.failure = "cannot start the host";
            return outcome;
        }
        for (const auto& request : requests) {
            outcome.answers.push_back(host.call(request));
        }
        if (const int code = host.finish(); code != 0) {
            outcome.failure = "the host ended with " + std::to_string(code);
        }
        return outcome;
    }
};

class CommandCases : public CommandHost, public testing::WithParamInterface<fs::path> {};

TEST_P(CommandCases, AnswersMatchTheLinuxBuildByteForByte) {
    WindowsHost host;
    for (const auto& failure :
         command_host::run_case_file(GetParam(), roaming_data_folder(), host)) {
        ADD_FAILURE() << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, CommandCases,
                         testing::ValuesIn(command_host::case_files(VELMOR_COMMAND_CASES)),
                         [](const auto& script) { return script.param.stem().string(); });

constexpr const char* kRequestPrefix = R"({"key":"k","cmd":")";

std::string request(const std::string& name, const std::string& args = "{}") {
    return kRequestPrefix + name + R"(","args":)" + args + "}";
}

// The foreground window: a program with a version resource (its file description names it) and a
// title of 300 UTF-16 units, cut to its first 254, where the cut leaves half of a surrogate pair.
TEST_F(CommandHost, ActiveWindowOfAProgramWithAVersionResourceAndALongTitle) {
    std::wstring title;
    for (int i = 0; title.size() < 253; ++i) {
        title += (i % 10 == 9) ? L"\u00e9" : L"w";
    }
    title += L"\U0001F600";  // units 253 and 254: the cut keeps the first
    while (title.size() < 300) {
        title += L"z";
    }
    TestWindow app(L"described.exe", L"--title-hex " + hex_units(title));
    ASSERT_NE(app.window(), nullptr);
    ASSERT_TRUE(wait_for_foreground(app.window()));

    HostProcess host;
    ASSERT_TRUE(host.started());
    const std::string answer = host.call(request("get_active_window"));
    const std::string expected_title = utf8(title.substr(0, 253)) + "\xEF\xBF\xBD";
    const std::string head = R"({"ok":{"app_name":"Velmor Described Tool ✓","title":")" +
                             expected_title + R"(","url":null,"timestamp":")";
    ASSERT_EQ(answer.substr(0, head.size()), head) << answer;
    const std::string rest = answer.substr(head.size());
    EXPECT_TRUE(std::regex_match(
        rest, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?\+00:00"\}\})")))
        << rest;
    EXPECT_EQ(host.finish(), 0);
}

using Rgb = std::array<int, 3>;

Rgb pixel(const capture::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2]};
}

// The capture's answer decoded by the system's own codecs.
std::optional<capture::RgbaImage> decoded_capture(const std::string& line) {
    const auto json = util::parse_json(line);
    if (!json.ok() || !json->contains("ok") || !(*json)["ok"].is_string()) {
        ADD_FAILURE() << "not a capture: " << line.substr(0, 200);
        return std::nullopt;
    }
    const auto bytes = capture::testing::decode_base64((*json)["ok"].get<std::string>());
    if (!bytes) {
        ADD_FAILURE() << "not base64";
        return std::nullopt;
    }
    auto png = capture::testing::decode_png(*bytes);
    if (!png) {
        ADD_FAILURE() << "not a PNG";
        return std::nullopt;
    }
    return std::move(png->image);
}

// A window of known colour at a known place: the plain capture has its colour at every pixel of
// the window and opaque pixels everywhere; the blurred one is made of aligned 8 × 8 blocks of equal
// pixels, with the window's colour in every block wholly inside it, where the plain capture
// has blocks of two colours at the window's edges.
TEST_F(CommandHost, ScreenCaptureWithAndWithoutBlurAgainstAWindowOfKnownColours) {
    constexpr int kX = 100, kY = 122, kWidth = 203, kHeight = 149;
    const Rgb colour{0x1E, 0xB4, 0x5A};
    TestWindow app(L"test_app.exe", L"--color 1EB45A --rect 100,122,203,149");
    ASSERT_NE(app.window(), nullptr);
    ASSERT_TRUE(wait_for_foreground(app.window()));

    HostProcess host;
    ASSERT_TRUE(host.started());
    const auto plain =
        decoded_capture(host.call(request("capture_screenshot", R"({"blur":false})")));
    const auto blurred =
        decoded_capture(host.call(request("capture_screenshot", R"({"blur":true})")));
    EXPECT_EQ(
        host.call(request("capture_screenshot", R"({"blur":"no"})")),
        R"({"err":"invalid args `blur` for command `capture_screenshot`: invalid type: string \"no\", expected a boolean"})");
    EXPECT_EQ(host.finish(), 0);
    ASSERT_TRUE(plain && blurred);

    const auto screen_width = static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN));
    const auto screen_height = static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN));
    ASSERT_EQ(plain->width, screen_width);
    ASSERT_EQ(plain->height, screen_height);
    int wrong = 0;
    for (int y = kY; y < kY + kHeight; ++y) {
        for (int x = kX; x < kX + kWidth; ++x) {
            wrong += pixel(*plain, x, y) != colour;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the window not in its colour";
    EXPECT_NE(pixel(*plain, kX - 1, kY + 10), colour) << "the window reaches beyond its place";
    bool opaque = true;
    for (std::size_t i = 3; i < plain->pixels.size(); i += 4) {
        opaque = opaque && plain->pixels[i] == 0xFF;
    }
    EXPECT_TRUE(opaque);

    // 1024 × 768 pixelates to 128 × 96 and back: the same size, blocks of 8 × 8.
    ASSERT_EQ(blurred->width, screen_width);
    ASSERT_EQ(blurred->height, screen_height);
    const auto uniform_block = [](const capture::RgbaImage& image, std::uint32_t bx,
                                  std::uint32_t by) {
        const Rgb first = pixel(image, bx * 8, by * 8);
        for (std::uint32_t y = by * 8; y < by * 8 + 8; ++y) {
            for (std::uint32_t x = bx * 8; x < bx * 8 + 8; ++x) {
                if (pixel(image, x, y) != first) {
                    return false;
                }
            }
        }
        return true;
    };
    int mixed_blocks = 0;
    int mixed_plain_blocks = 0;
    for (std::uint32_t by = 0; by < blurred->height / 8; ++by) {
        for (std::uint32_t bx = 0; bx < blurred->width / 8; ++bx) {
            mixed_blocks += !uniform_block(*blurred, bx, by);
            mixed_plain_blocks += !uniform_block(*plain, bx, by);
        }
    }
    EXPECT_EQ(mixed_blocks, 0);
    EXPECT_GT(mixed_plain_blocks, 0) << "the window's edges cross blocks in the plain capture";
    int wrong_blocks = 0;
    for (int by = (kY + 7) / 8; (by + 1) * 8 <= kY + kHeight; ++by) {
        for (int bx = (kX + 7) / 8; (bx + 1) * 8 <= kX + kWidth; ++bx) {
            wrong_blocks += pixel(*blurred, bx * 8, by * 8) != colour;
        }
    }
    EXPECT_EQ(wrong_blocks, 0) << "blocks inside the window not in its colour";
}

// Waits up to 10 s until the queue's journal file satisfies `holds`.
template <typename Holds>
bool journal_holds(Holds holds) {
    const fs::path journal = roaming_data_folder() / "activity-queue.log";
    return wait_until([&] { return holds(read_file(journal)); });
}

std::string event(int n) {
    return R"({"event":{"event_type":"app_usage","app_name":"App )" + std::to_string(n) +
           R"(","window_title":"Title )" + std::to_string(n) +
           R"(","url":null,"duration_seconds":10,"timestamp":"2026-03-01T09:00:)" +
           std::to_string(10 + n) + R"(.000Z","metadata":null}})";
}

std::string drained(std::initializer_list<int> events) {
    std::string out = R"({"ok":[)";
    bool first = true;
    for (const int n : events) {
        const std::string args = event(n);
        // The event object itself, between {"event": and the closing brace.
        out += (first ? "" : ",") + args.substr(9, args.size() - 10);
        first = false;
    }
    return out + "]}";
}

// The queue survives a host that is killed (TerminateProcess: nothing of it runs on): pushed
// events come back, a batch handed out but never settled comes back whole, a settled one does not.
TEST_F(CommandHost, ActivityQueueSurvivesAKilledHost) {
    {
        HostProcess host;
        ASSERT_TRUE(host.started());
        for (int n = 1; n <= 3; ++n) {
            ASSERT_EQ(host.call(request("push_activity", event(n))),
                      "{\"ok\":" + std::to_string(n) + "}");
        }
        ASSERT_TRUE(journal_holds(
            [](const std::string& text) { return text.find("\"App 3\"") != std::string::npos; }));
        host.kill();
    }
    {
        HostProcess host;
        ASSERT_TRUE(host.started());
        EXPECT_EQ(host.call(request("pending_activity_count")), R"({"ok":3})");
        EXPECT_EQ(host.call(request("drain_activities")), drained({1, 2, 3}));
        EXPECT_EQ(host.call(request("pending_activity_count")), R"({"ok":0})");
        ASSERT_EQ(host.call(request("push_activity", event(4))), R"({"ok":1})");
        ASSERT_TRUE(journal_holds(
            [](const std::string& text) { return text.find("\"App 4\"") != std::string::npos; }));
        host.kill();
    }
    {
        HostProcess host;
        ASSERT_TRUE(host.started());
        // The unsettled batch is back, ahead of what came after it.
        EXPECT_EQ(host.call(request("pending_activity_count")), R"({"ok":4})");
        EXPECT_EQ(host.call(request("drain_activities")), drained({1, 2, 3, 4}));
        EXPECT_EQ(host.call(request("settle_activities")), R"({"ok":null})");
        ASSERT_TRUE(journal_holds([](const std::string& text) {
            return text.size() >= 2 && text.compare(text.size() - 2, 2, "S\n") == 0;
        }));
        host.kill();
    }
    HostProcess host;
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.call(request("pending_activity_count")), R"({"ok":0})");
    EXPECT_EQ(host.call(request("drain_activities")), R"({"ok":[]})");
    EXPECT_EQ(host.finish(), 0);
}

// The settings file under %APPDATA%: the legacy migration rewrites it as a new file put in the
// old one's place, never the old one written over in place (a second name of the old file, a hard
// link beside the data folder, still shows the old text whole), and leaves nothing else behind;
// the token is in the Credential Manager.
TEST_F(CommandHost, SettingsFileRewrittenWholeUnderAppData) {
    const fs::path folder = roaming_data_folder();
    fs::create_directories(folder);
    const fs::path settings = folder / "agent-config.json";
    const std::string old_text =
        R"({"session":{"serverUrl":"https://agent.example.com","apiToken":"legacy-9"},)"
        R"("lastLogin":"ana@example.com"})";
    {
        std::ofstream out(settings, std::ios::binary);
        out << old_text;
    }
    const fs::path second_name = folder.parent_path() / "velmor-old-settings.json";
    fs::remove(second_name);
    ASSERT_TRUE(CreateHardLinkW(second_name.c_str(), settings.c_str(), nullptr));

    HostProcess host;
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.call(request("load_agent_token")),
              R"({"ok":{"token":"legacy-9","warning":null}})");
    EXPECT_EQ(host.finish(), 0);

    EXPECT_EQ(read_file(second_name), old_text) << "the settings file was written over in place";
    fs::remove(second_name);
    const std::string now = read_file(settings);
    EXPECT_EQ(now.find("apiToken"), std::string::npos) << now;
    EXPECT_NE(now.find("https://agent.example.com"), std::string::npos) << now;
    EXPECT_NE(now.find("ana@example.com"), std::string::npos) << now;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"activity-queue.log", "agent-config.json"}));

    const auto stored = platform::make_credential_store()->keychain_read();
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(*stored, std::optional<std::string>("legacy-9"));
}

}  // namespace
}  // namespace velmor::wintest
