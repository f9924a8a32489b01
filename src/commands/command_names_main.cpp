// Writes the names of the native commands as a JSON array, so that the page's tests can check
// the names it calls against them.

#include <cstdio>

#include "commands/dispatcher.hpp"
#include "util/json_read.hpp"

int main() {
    velmor::util::Json names = velmor::util::Json::array();
    for (const auto name : velmor::commands::command_names()) {
        names.push_back(std::string(name));
    }
    const std::string text = names.dump(2) + "\n";
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
