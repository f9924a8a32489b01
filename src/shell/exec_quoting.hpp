#pragma once

#include <string>

namespace velmor::shell {

// One argument of a desktop entry's Exec key, quoted and escaped.
std::string quote_exec_argument(const std::string& arg);

}  // namespace velmor::shell
