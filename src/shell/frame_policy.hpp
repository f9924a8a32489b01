#pragma once
// What a page's content security policy says about being shown inside a frame. The web view
// does not hold the pages of the application's own scheme to their policy's frame-ancestors
// directive, so the window does.

#include <string_view>

namespace velmor::shell {

// Whether the value of a Content-Security-Policy header (one or more policies, separated by
// commas) has a frame-ancestors directive whose only source is 'none'.
bool policy_forbids_framing(std::string_view header);

}  // namespace velmor::shell
