// The command line of COMMAND.COM /C, taken apart.
//
// Words are split at blanks. A word in double quotes is one plain word
// whatever it holds, and "" inside the quotes stands for one ". ">" with a
// name (glued to it or not) sends standard output to that file. Nothing else
// means anything: no pipes, no variables, no wildcards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

struct CommandLine {
  std::vector<std::string> words;  // the program, then its arguments
  bool redirected = false;
  std::string output;  // the DOS name after ">", as written
  std::string error;   // set when the line cannot be taken apart
};

CommandLine ParseCommandLine(std::string_view text);

// The text after the "/C" switch (case-insensitive, after optional blanks).
// False when the switch is missing.
bool AfterSwitch(std::string_view all, std::string_view& rest);

// True for the NUL device, in any directory and with any extension.
bool IsNulDevice(std::string_view name);

}  // namespace cmd
