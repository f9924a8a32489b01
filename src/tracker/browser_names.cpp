#include "tracker/browser_names.hpp"

#include <string>

#include "util/unicode_text.hpp"

namespace velmor::tracker {

using util::lower_case;

bool is_browser_app(std::string_view app_name) {
    const std::string name = lower_case(app_name);
    for (std::string_view browser : BROWSER_NAMES) {
        if (name.find(lower_case(browser)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace velmor::tracker
