// The canonical source form: headers flush left, four spaces per nesting level, no trailing
// white space, one blank line between groups and before every header. Works on lines and
// white space only, so sources with syntax errors format too.
#pragma once

#include <string>
#include <string_view>

namespace zrl::syntax {

std::string format_source(std::string_view text);

}  // namespace zrl::syntax
