// Any text through the COMMAND.COM line parser. Beside not crashing, the
// parse must hold together: a line without quotes or ">" splits into exactly
// its blank-separated words, and no word of it ever holds a blank.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command/parse.h"

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view rest;
  if (cmd::AfterSwitch(text, rest) && rest.size() > text.size()) std::abort();
  cmd::CommandLine cl = cmd::ParseCommandLine(text);
  if (!cl.error.empty()) return 0;
  if (cl.redirected) {
    if (cl.output.empty()) std::abort();
    (void)cmd::IsNulDevice(cl.output);
  }
  if (text.find_first_of("\">") == std::string_view::npos) {
    std::size_t n = 0, i = 0;
    while (i < text.size()) {
      while (i < text.size() && Blank(text[i])) ++i;
      if (i >= text.size()) break;
      std::size_t j = i;
      while (j < text.size() && !Blank(text[j])) ++j;
      if (n >= cl.words.size() || cl.words[n] != text.substr(i, j - i))
        std::abort();
      ++n;
      i = j;
    }
    if (n != cl.words.size() || cl.redirected) std::abort();
  }
  return 0;
}
