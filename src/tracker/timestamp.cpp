#include "tracker/timestamp.hpp"

#include <cstdio>

namespace velmor::tracker {

std::optional<std::string> format_rfc3339(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
    if (since_epoch.count() < 0) {
        return std::nullopt;
    }
    const auto day_point = floor<days>(sys_time<nanoseconds>(since_epoch));
    const year_month_day date{day_point};
    if (static_cast<int>(date.year()) > 9999) {
        return std::nullopt;
    }
    const hh_mm_ss<nanoseconds> time{sys_time<nanoseconds>(since_epoch) - day_point};
    char buf[64];
    int n = std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02lld", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
        static_cast<long long>(time.seconds().count()));
    std::string out(buf, static_cast<std::size_t>(n));
    const long long nanos = time.subseconds().count();
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            n = std::snprintf(buf, sizeof buf, ".%03lld", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            n = std::snprintf(buf, sizeof buf, ".%06lld", nanos / 1'000);
        } else {
            n = std::snprintf(buf, sizeof buf, ".%09lld", nanos);
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += "+00:00";
    return out;
}

}  // namespace velmor::tracker
