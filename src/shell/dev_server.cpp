/*
 * Decides whether the development server's port is served only by this user. dev_server_is_ours
 * reads the kernel socket tables and check_dev_server_owner runs loopback_listener_owners on each.
 * That function splits a table into lines and fields, parses the local endpoint and keeps the uid
 * of every listening socket on the port whose address takes loopback connections. Any unreadable
 * line fails the whole decision.
 */
#include "shell/dev_server.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace velmor::shell {
namespace {

constexpr std::string_view kListen = "0A";  // TCP_LISTEN, as the tables print the state

// Reads the whole text as base 16; an empty text, a non-hex character or a value above 32 bits
// gives nullopt.
std::optional<std::uint32_t> hex_word(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// "0100007F:058D" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address as a number in the machine's own byte order, so copying the number back into
// memory gives the address's bytes in network order.
struct Endpoint {
    std::vector<unsigned char> address;
    std::uint16_t port = 0;
};

std::optional<Endpoint> parse_endpoint(std::string_view text) {
    const auto colon = text.find(':');
    // Only the two widths the tables use are accepted: 8 hex digits (one word, IPv4) or 32 (four
    // words, IPv6), so address ends up 4 or 16 bytes long.
    if (colon == std::string_view::npos || (colon != 8 && colon != 32)) {
        return std::nullopt;
    }
    Endpoint endpoint;
    for (std::size_t at = 0; at < colon; at += 8) {
        const auto word = hex_word(text.substr(at, 8));
        if (!word) {
            return std::nullopt;
        }
        std::array<unsigned char, 4> bytes{};
        // Copying the parsed word's own memory, not shifting it, keeps the order the kernel
        // printed in; on a little-endian machine "0100007F" becomes 127, 0, 0, 1.
        std::memcpy(bytes.data(), &*word, bytes.size());
        endpoint.address.insert(endpoint.address.end(), bytes.begin(), bytes.end());
    }
    const auto port = hex_word(text.substr(colon + 1));
    // The port must be exactly 4 hex digits, so "058D" gives 1421.
    if (!port || *port > 0xFFFF || text.size() - colon - 1 != 4) {
        return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(*port);
    return endpoint;
}

// Whether a socket bound to `address` takes connections to 127.0.0.1.
bool takes_loopback(const std::vector<unsigned char>& address) {
    static const std::vector<unsigned char> kV4Loopback{127, 0, 0, 1};
    static const std::vector<unsigned char> kV4Any{0, 0, 0, 0};
    if (address.size() == 4) {
        return address == kV4Loopback || address == kV4Any;
    }
    const std::vector<unsigned char> prefix(address.begin(), address.begin() + 12);
    const std::vector<unsigned char> last(address.begin() + 12, address.end());
    static const std::vector<unsigned char> kZeros(12, 0);
    static const std::vector<unsigned char> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return (prefix == kZeros && last == kV4Any) ||
           (prefix == kMapped && (last == kV4Loopback || last == kV4Any));
}

std::string read_table(const char* path, bool& present) {
    std::ifstream file(path);
    // A table that cannot be opened sets present to false and yields an empty text, which
    // loopback_listener_owners reads as a table with no sockets.
    present = file.is_open();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

util::Result<std::vector<unsigned>> loopback_listener_owners(std::string_view table,
                                                             std::uint16_t port) {
    std::vector<unsigned> owners;
    std::size_t number = 0;
    while (!table.empty()) {
        const auto end = table.find('\n');
        const auto line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        // number counts lines from 1, including the header and blank lines, so the line named in
        // an error is its line in the file.
        if (number++ == 0 || line.find_first_not_of(' ') == std::string_view::npos) {
            continue;  // the header, or a blank line
        }
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < line.size();) {
            const auto start = line.find_first_not_of(' ', at);
            if (start == std::string_view::npos) {
                break;
            }
            const auto stop = std::min(line.find(' ', start), line.size());
            fields.push_back(line.substr(start, stop - start));
            at = stop;
        }
        std::optional<Endpoint> local;
        unsigned uid = 0;
        // A line needs at least 10 fields, a parsable local address in field 1 and a uid of digits
        // only in field 7; when the field count fails, local stays empty and is never read.
        const bool read =
            fields.size() >= 10 && (local = parse_endpoint(fields[1])) &&
            std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid).ptr ==
                fields[7].data() + fields[7].size();
        if (!read) {
            return util::err("the socket table cannot be read at line " + std::to_string(number));
        }
        if (fields[3] == kListen && local->port == port && takes_loopback(local->address)) {
            owners.push_back(uid);
        }
    }
    return owners;
}

util::Status check_dev_server_owner(std::string_view tcp, std::string_view tcp6, std::uint16_t port,
                                    unsigned uid) {
    const std::string where = std::string(kDevServerHost) + ":" + std::to_string(port);
    std::vector<unsigned> owners;
    // Owners from both tables are pooled; a parse error in either table stops the check before any
    // owner is judged.
    for (const auto table : {tcp, tcp6}) {
        auto found = loopback_listener_owners(table, port);
        if (!found.ok()) {
            return util::err("cannot tell who serves " + where + ": " + found.error() +
                             "; the page is not loaded");
        }
        owners.insert(owners.end(), found->begin(), found->end());
    }
    if (owners.empty()) {
        return util::err("nothing listens on " + where +
                         ": start the development server (npm run dev in web/), then the agent; "
                         "the page is not loaded");
    }
    // One foreign owner among several is enough to refuse, and the message names the first one
    // met.
    for (const auto owner : owners) {
        if (owner != uid) {
            return util::err(where + " is served by another user (uid " + std::to_string(owner) +
                             "), not by this one (uid " + std::to_string(uid) +
                             "); the page is not loaded");
        }
    }
    return util::ok_status();
}

util::Status dev_server_is_ours(std::uint16_t port) {
    bool tcp_present = false;
    bool tcp6_present = false;
    const auto tcp = read_table("/proc/net/tcp", tcp_present);
    const auto tcp6 = read_table("/proc/net/tcp6", tcp6_present);
    // Only the IPv4 table is required; a missing IPv6 table reads as empty and adds no owners.
    if (!tcp_present) {
        return util::err(
            "cannot tell who serves the development server: /proc/net/tcp cannot be read; the "
            "page is not loaded");
    }
    return check_dev_server_owner(tcp, tcp6, port, static_cast<unsigned>(geteuid()));
}

}  // namespace velmor::shell
