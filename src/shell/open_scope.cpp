#include "shell/open_scope.hpp"

#include <regex>

namespace velmor::shell {

bool open_scope_admits(std::string_view address) {
    static const std::regex scope(kDefaultOpenScope);
    return std::regex_search(address.begin(), address.end(), scope);
}

}  // namespace velmor::shell
