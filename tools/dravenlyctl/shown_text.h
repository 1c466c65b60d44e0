#pragma once

#include <string>
#include <string_view>

namespace dravenly::ctl {

// Text from elsewhere (a caller's name, Skype's answers) as the tool prints
// it: one field stays one field, and nobody's terminal escape sequences
// reach the user's terminal. A TAB, line feed, CR and \ read \t, \n, \r and
// \\, any other control character \xHH. With `keep_layout` (the notes),
// TABs, line breaks and \ stay as they are.
std::string Escaped(std::string_view text, bool keep_layout = false);

}  // namespace dravenly::ctl
