// The activity event reader on arbitrary bytes: whatever it accepts, the writer's text reads back
// as the same event; and whatever event the reader of argument texts takes, it encodes byte for
// byte as the general reader does.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/activity_event.hpp"
#include "state/activity_queue.hpp"
#include "state/event_text.hpp"
#include "util/json_parse.hpp"

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string args = "{\"event\":" + std::string(text) + "}";
    if (const auto fast = state::encode_event_arguments(args)) {
        const auto whole = util::parse_json(args);
        if (!whole.ok()) {
            std::abort();  // taken where the general reader finds no JSON
        }
        const auto general = state::read_activity_event((*whole)["event"]);
        if (!general.ok() || state::encode_event(*general) != *fast) {
            std::abort();
        }
    }
    const auto parsed = util::parse_json(text);
    if (!parsed.ok()) {
        return 0;
    }
    const auto event = state::read_activity_event(*parsed);
    if (!event.ok()) {
        return 0;
    }
    std::string written;
    state::write_activity_event(*event, written);
    const auto again = util::parse_json(written);
    if (!again.ok()) {
        std::abort();  // the writer produced text that is not JSON
    }
    const auto reread = state::read_activity_event(*again);
    if (!reread.ok() || !(*reread == *event)) {
        std::abort();
    }
    return 0;
}
