#include "shell/dev_server.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace velmor::shell {
namespace {

// Lines as the kernel writes them on a little-endian machine (each 32-bit word of an address in
// the machine's byte order): 0100007F is 127.0.0.1, 058D is port 1421, state 0A is listening.
const std::string kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
const std::string kTcp6Header =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string line(const std::string& local, const char* state, unsigned uid) {
    const std::string remote = local.size() > 13 ? std::string(32, '0') + ":0000" : "00000000:0000";
    return "   0: " + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) +
           "        0 330762 1 000000007393c8d7 100 0 0 10 0\n";
}

const std::string kV6Any = std::string(32, '0');
const std::string kV6Loopback = "00000000000000000000000001000000";
const std::string kV6MappedLoopback = "0000000000000000FFFF00000100007F";

class DevServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if constexpr (std::endian::native != std::endian::little) {
            GTEST_SKIP() << "the fixtures are written as a little-endian kernel prints them";
        }
    }
};

TEST_F(DevServer, CountsTheListenersThatTakeConnectionsToLoopbackOnThePort) {
    struct Case {
        std::string table;
        std::vector<unsigned> owners;
    };
    const Case cases[] = {
        {kTcpHeader, {}},
        {kTcpHeader + line("0100007F:058D", "0A", 1000), {1000}},
        {kTcpHeader + line("00000000:058D", "0A", 65534), {65534}},  // 0.0.0.0
        {kTcpHeader + line("0200007F:058D", "0A", 65534), {}},       // 127.0.0.2
        {kTcpHeader + line("0100007F:058E", "0A", 65534), {}},       // port 1422
        {kTcpHeader + line("0100007F:D58D", "0A", 65534), {}},       // port 54669
        // A connection on the port, not a listener: the server's side of an accepted one.
        {kTcpHeader + line("0100007F:058D", "01", 65534), {}},
        {kTcpHeader + line("0100007F:058D", "0A", 1000) + line("00000000:058D", "0A", 0),
         {1000, 0}},
        {kTcp6Header + line(kV6Any + ":058D", "0A", 65534), {65534}},  // ::
        {kTcp6Header + line(kV6MappedLoopback + ":058D", "0A", 65534),
         {65534}},                                                        // ::ffff:127.0.0.1
        {kTcp6Header + line(kV6Loopback + ":058D", "0A", 65534), {}},     // ::1
        {kTcpHeader + line("0100007F:058D", "0A", 1000) + "\n", {1000}},  // a blank last line
    };
    for (const auto& [table, owners] : cases) {
        auto found = loopback_listener_owners(table, kDevServerPort);
        ASSERT_TRUE(found.ok()) << found.error() << "\n" << table;
        EXPECT_EQ(*found, owners) << table;
    }
}

TEST_F(DevServer, RefusesATableItCannotRead) {
    std::string odd_uid = line("0100007F:058D", "0A", 4242);
    odd_uid.replace(odd_uid.find("4242"), 4, "42x2");
    const std::string tables[] = {
        kTcpHeader + "   0: 0100007F:058D\n",            // fields missing
        kTcpHeader + line("0100007G:058D", "0A", 1000),  // not hex
        kTcpHeader + line("100007F:058D", "0A", 1000),   // short address
        kTcpHeader + line("0100007F:58D", "0A", 1000),   // short port
        kTcpHeader + odd_uid,                            // uid not a number
    };
    for (const auto& table : tables) {
        auto found = loopback_listener_owners(table, kDevServerPort);
        ASSERT_FALSE(found.ok()) << table;
        EXPECT_EQ(found.error(), "the socket table cannot be read at line 2") << table;
    }
}

TEST_F(DevServer, LoadsOnlyWhenEveryListenerIsThisUsers) {
    const std::string own = line("0100007F:058D", "0A", 1000);
    const std::string other_wildcard6 = line(kV6Any + ":058D", "0A", 65534);
    EXPECT_TRUE(check_dev_server_owner(kTcpHeader + own, kTcp6Header, 1421, 1000).ok());
    EXPECT_TRUE(check_dev_server_owner(kTcpHeader + own, "", 1421, 1000).ok());  // no IPv6

    const std::pair<std::string, std::string> refused[] = {
        {kTcpHeader, kTcp6Header},
        {kTcpHeader + line("0100007F:058D", "0A", 65534), kTcp6Header},
        {kTcpHeader + own, kTcp6Header + other_wildcard6},
    };
    EXPECT_EQ(check_dev_server_owner(refused[0].first, refused[0].second, 1421, 1000).error(),
              "nothing listens on 127.0.0.1:1421: start the development server (npm run dev in "
              "web/), then the agent; the page is not loaded");
    for (const auto& [tcp, tcp6] : {refused[1], refused[2]}) {
        EXPECT_EQ(check_dev_server_owner(tcp, tcp6, 1421, 1000).error(),
                  "127.0.0.1:1421 is served by another user (uid 65534), not by this one (uid "
                  "1000); the page is not loaded");
    }
    EXPECT_EQ(check_dev_server_owner(kTcpHeader + "   0: x\n", kTcp6Header, 1421, 1000).error(),
              "cannot tell who serves 127.0.0.1:1421: the socket table cannot be read at line 2; "
              "the page is not loaded");
}

}  // namespace
}  // namespace velmor::shell
