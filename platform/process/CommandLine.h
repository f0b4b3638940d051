#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qm::process {

// Splits the argument part of a Windows command line as the C runtime does for a program
// (CommandLineToArgvW rules): blanks and tabs separate outside double quotes; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n+1 give n and a literal quote; ""
// inside a quoted part gives a literal quote; other backslashes are ordinary.
std::vector<std::string> SplitCommandLine(std::string_view tail);

}  // namespace qm::process
