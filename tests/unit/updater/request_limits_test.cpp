// Every request of the updater ends: a server that never answers, one that trickles, one that
// stops in the middle of the body and one that closes there. The limits are shortened here;
// what is tested is that each one ends the request.

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>

#include "update_server_fixture.hpp"
#include "updater/http_client.hpp"

namespace velmor::updater {
namespace {

namespace fs = std::filesystem;
using testing::UpdateServers;
using testing::write_text;
using Clock = std::chrono::steady_clock;

// Only catches a request that does not end at all; the limits below end them in seconds.
constexpr auto kHangGuard = std::chrono::seconds(60);
constexpr const char* kConnect = "SSL connection timeout";  // the handshake is part of connecting
constexpr const char* kLowSpeed = "Operation too slow";
constexpr const char* kTotal = "Operation timed out";

// A TCP listener on 127.0.0.1 that never accepts: the connection completes in the kernel and
// then nothing is ever said, not even the TLS handshake.
class SilentListener {
  public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("could not listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

struct LimitCase {
    const char* what;
    std::string url;
    RequestLimits limits;
    const char* ended_by;  // the start of libcurl's text for the limit that ends it
};

class UpdaterLimits : public UpdateServers {
  protected:
    static void SetUpTestSuite() {
        UpdateServers::SetUpTestSuite();
        silent_ = std::make_unique<SilentListener>();
    }
    static void TearDownTestSuite() {
        silent_.reset();
        UpdateServers::TearDownTestSuite();
    }
    static inline std::unique_ptr<SilentListener> silent_;
};

TEST_F(UpdaterLimits, EveryManifestRequestEnds) {
    const auto offer = manifest("0.4.0", "https://x.example/a.deb", "sig");
    https_->route(
        "/slow/manifest",
        {{"status", 200}, {"body", offer.dump()}, {"trickle", {2, 0.5}}});  // 4 bytes a second
    auto long_offer = offer;
    long_offer["notes"] = std::string(8000, 'n');
    https_->route("/long/manifest", {{"status", 200},
                                     {"body", long_offer.dump()},
                                     {"trickle", {50, 0.1}}});  // 500 bytes a second, 16 s
    https_->route("/stalled/manifest",
                  {{"status", 200}, {"body", offer.dump()}, {"stall_after", 20}});
    const LimitCase cases[] = {
        {"no answer", silent_->url("/manifest"), {1, 64, 30, 30}, kConnect},
        {"a trickle", https_->url("/slow/manifest"), {5, 64, 1, 30}, kLowSpeed},
        {"a stall", https_->url("/stalled/manifest"), {5, 64, 1, 30}, kLowSpeed},
        {"a long trickle", https_->url("/long/manifest"), {5, 64, 30, 2}, kTotal},
    };
    for (const auto& c : cases) {
        auto s = settings({c.url});
        s.manifest_limits = c.limits;
        const auto start = Clock::now();
        auto release = Updater::build(s)->check();
        EXPECT_LT(Clock::now() - start, kHangGuard) << c.what;
        ASSERT_FALSE(release.ok()) << c.what;
        EXPECT_EQ(release.error().rfind(c.ended_by, 0), 0u) << c.what << ": " << release.error();
    }
}

TEST_F(UpdaterLimits, EveryDownloadEndsAndLeavesNothingBehind) {
    write_text(dir_ / "large.deb", std::string(1 << 20, 'x'));
    https_->route("/large/stalled.deb",
                  {{"status", 200}, {"file", "large.deb"}, {"stall_after", 1000}});
    https_->route("/large/cut.deb", {{"status", 200}, {"file", "large.deb"}, {"cut_after", 1000}});
    https_->route("/large/trickle.deb",  // 40 kB a second, 25 s
                  {{"status", 200}, {"file", "large.deb"}, {"trickle", {4096, 0.1}}});
    fs::copy_file(dir_ / "large.deb", dir_ / "https/large.deb",
                  fs::copy_options::overwrite_existing);
    const LimitCase cases[] = {
        {"no answer", silent_->url("/agent.deb"), {1, 1024, 30, 30}, kConnect},
        {"a stall", https_->url("/large/stalled.deb"), {5, 1024, 1, 30}, kLowSpeed},
        {"a cut", https_->url("/large/cut.deb"), {5, 1024, 30, 30}, "transfer closed"},
        {"a long trickle", https_->url("/large/trickle.deb"), {5, 1024, 30, 2}, kTotal},
    };
    for (const auto& c : cases) {
        auto s = settings({https_->url("/latest.json")});
        s.download_limits = c.limits;
        Release release;
        release.version = *parse_version("0.4.0");
        release.url = c.url;
        release.signature = "sig";
        const auto start = Clock::now();
        auto package = Updater::build(s)->download_verified(release);
        EXPECT_LT(Clock::now() - start, kHangGuard) << c.what;
        ASSERT_FALSE(package.ok()) << c.what;
        EXPECT_EQ(package.error().rfind(c.ended_by, 0), 0u) << c.what << ": " << package.error();
        EXPECT_TRUE(left_behind().empty()) << c.what;
    }
}

TEST_F(UpdaterLimits, TheSizeCapIsCheckedAsTheBodyGrows) {
    write_text(dir_ / "https/capped.bin", std::string(256 << 10, 'c'));
    https_->route("/capped/unannounced",
                  {{"status", 200}, {"file", "capped.bin"}, {"no_length", true}});
    https_->route("/capped/announced", {{"status", 200}, {"file", "capped.bin"}});
    HttpOptions options;
    options.ca_file = (dir_ / "cert.pem").string();
    options.max_body = 100000;
    options.limits = kDownloadLimits;
    const std::pair<const char*, std::size_t> cases[] = {
        {"/capped/unannounced", options.max_body},  // up to the cap, never past it
        {"/capped/announced", 0},                   // refused before any of it is read
    };
    for (const auto& [path, most] : cases) {
        std::size_t handed = 0;
        auto status = http_get(https_->url(path), options, [&](std::span<const std::uint8_t> p) {
            handed += p.size();
            return util::ok_status();
        });
        ASSERT_FALSE(status.ok()) << path;
        EXPECT_EQ(status.error(), "the download is larger than 100000 bytes") << path;
        EXPECT_LE(handed, most) << path;
    }
}

}  // namespace
}  // namespace velmor::updater
