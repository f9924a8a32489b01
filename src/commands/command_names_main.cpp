// Writes what the page needs to know of the native commands, from their rows:
//   names  the names as a JSON array (the page's tests check the names it calls against them)
//   types  a TypeScript declaration: `NativeCommands`, each name's arguments and answer, and the
//          records the answers name, with their members in the order the encoder writes them.
// Each record's members are checked against what its `write_json` writes; a difference fails.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/system_info.hpp"
#include "state/activity_queue.hpp"
#include "state/input_stats.hpp"
#include "token_vault/token_vault.hpp"
#include "tracker/snapshot.hpp"
#include "updater/release_logic.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"

namespace {

using velmor::util::Json;

struct Member {
    std::string_view name;
    std::string_view type;
};

struct Record {
    std::string_view name;
    std::vector<Member> members;
    std::string written;  // what the encoder writes for a value of the record
};

template <typename T>
std::string written(const T& value) {
    std::string out;
    write_json(out, value);
    return out;
}

std::vector<Record> records() {
    using namespace velmor;
    return {
        {"ActivityEvent",
         {{"event_type", "string"},
          {"app_name", "string"},
          {"window_title", "string"},
          {"url", "string | null"},
          {"duration_seconds", "number | null"},
          {"timestamp", "string"},
          {"metadata", "unknown"}},
         state::encode_event(state::ActivityEvent{})},
        {"ActiveWindow",
         {{"app_name", "string"},
          {"title", "string"},
          {"url", "string | null"},
          {"timestamp", "string"}},
         written(tracker::ActiveWindow{})},
        {"DeviceInfo",
         {{"hostname", "string"}, {"os", "string"}, {"arch", "string"}},
         written(commands::DeviceInfo{})},
        {"AnomalyReport",
         {{"repetitive_input", "boolean"},
          {"no_app_switch", "boolean"},
          {"mouse_no_clicks", "boolean"},
          {"details", "string[]"}},
         written(state::AnomalyReport{})},
        {"InputStatsSummary",
         {{"keyboardEvents", "number"}, {"mouseClicks", "number"}, {"mouseMovements", "number"}},
         written(state::InputStatsSummary{})},
        {"TokenSaveResult",
         {{"persisted", "boolean"}, {"warning", "string | null"}},
         written(token_vault::TokenSaveResult{})},
        {"TokenLoadResult",
         {{"token", "string | null"}, {"warning", "string | null"}},
         written(token_vault::TokenLoadResult{})},
        {"UpdateInfo",
         {{"version", "string"}, {"notes", "string | null"}},
         written(updater::OfferedRelease{})},
    };
}

// Whether the record's members are, in order, those its encoder writes.
bool members_match(const Record& record) {
    const auto value = velmor::util::OrderedJson::parse(record.written, nullptr, false);
    if (!value.is_object() || value.size() != record.members.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const auto& [key, ignored] : value.items()) {
        (void)ignored;
        if (record.members[i++].name != key) {
            return false;
        }
    }
    return true;
}

std::string names_text() {
    Json names = Json::array();
    for (const auto name : velmor::commands::command_names()) {
        names.push_back(std::string(name));
    }
    return names.dump(2) + "\n";
}

std::string types_text(const std::vector<Record>& all) {
    std::string text =
        "// Written by the native build from the command rows (src/commands/dispatcher.cpp).\n"
        "// Do not edit: change the row, rebuild and copy this file to "
        "web/src/lib/commandTypes.ts.\n";
    for (const auto& record : all) {
        text.append("\nexport interface ").append(record.name).append(" {\n");
        for (const auto& member : record.members) {
            text.append("  ").append(member.name).append(": ").append(member.type).append(";\n");
        }
        text.append("}\n");
    }
    text.append("\n// Each native command: its arguments object and its answer.\n");
    text.append("export interface NativeCommands {\n");
    for (const auto* row : velmor::commands::command_rows()) {
        text.append("  ")
            .append(row->name)
            .append(": { args: ")
            .append(row->types.args)
            .append("; answer: ")
            .append(row->types.answer)
            .append(" };\n");
    }
    text.append("}\n");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "names";
    std::string text;
    if (what == "names") {
        text = names_text();
    } else if (what == "types") {
        const auto all = records();
        for (const auto& record : all) {
            if (!members_match(record)) {
                std::fprintf(stderr, "the record %.*s is not what its encoder writes: %s\n",
                             static_cast<int>(record.name.size()), record.name.data(),
                             record.written.c_str());
                return 1;
            }
        }
        text = types_text(all);
    } else {
        std::fprintf(stderr, "usage: %s names|types\n", argv[0]);
        return 2;
    }
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
