#pragma once
// The development build loads its page from the page's development server on 127.0.0.1. Any
// local user can listen on a loopback port, and whatever page answers there gets the command
// bridge; so the page is loaded only when every socket that would take the connection belongs
// to the agent's own user. The kernel's socket tables (/proc/net/tcp, /proc/net/tcp6) name the
// owner of each socket.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmor::shell {

inline constexpr const char* kDevServerHost = "127.0.0.1";
inline constexpr std::uint16_t kDevServerPort = 1421;

// The user ids of the listening sockets in one socket table (the text of /proc/net/tcp or
// /proc/net/tcp6, header line included) that take connections to 127.0.0.1:`port`: those bound
// to 127.0.0.1, to 0.0.0.0, to :: or to ::ffff:127.0.0.1 on that port. A line that cannot be
// read fails the whole table.
util::Result<std::vector<unsigned>> loopback_listener_owners(std::string_view table,
                                                             std::uint16_t port);

// Ok when at least one socket listens for 127.0.0.1:`port` in the tables and every one of them
// belongs to `uid`; otherwise the reason, fit for the log and for the window.
util::Status check_dev_server_owner(std::string_view tcp, std::string_view tcp6, std::uint16_t port,
                                    unsigned uid);

// check_dev_server_owner on this system's tables (no IPv6 table: none) for this process's
// effective user, which the kernel records as a socket's owner.
util::Status dev_server_is_ours(std::uint16_t port = kDevServerPort);

}  // namespace velmor::shell
