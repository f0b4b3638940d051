#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/CommandLine.h"

namespace qm::cmd {

// Programs split their command line by the C runtime's rules.
using process::SplitCommandLine;

// A text made safe to stand after "echo " in a batch line: every character the interpreter would
// act on (^ & | < > ") is escaped with ^, % is doubled, and line breaks become blanks.
std::string EchoEscape(std::string_view text);

}  // namespace qm::cmd
