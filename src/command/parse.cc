// Taking a command line apart: a pure function of the text.

#include "parse.h"

namespace cmd {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f';
}

// Reads one word from `i`: up to a blank or ">" outside quotes. `any` tells
// an empty quoted word ("") from no word at all.
std::string ReadWord(std::string_view t, std::size_t& i, bool& any) {
  std::string w;
  any = false;
  while (i < t.size() && !IsBlank(t[i]) && t[i] != '>') {
    any = true;
    if (t[i] != '"') {
      w += t[i++];
      continue;
    }
    ++i;  // opening quote
    while (i < t.size()) {
      if (t[i] == '"') {
        if (i + 1 < t.size() && t[i + 1] == '"') {
          w += '"';
          i += 2;
          continue;
        }
        ++i;  // closing quote
        break;
      }
      w += t[i++];
    }
  }
  return w;
}

char Up(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

CommandLine ParseCommandLine(std::string_view t) {
  CommandLine cl;
  std::size_t i = 0;
  for (;;) {
    while (i < t.size() && IsBlank(t[i])) ++i;
    if (i >= t.size()) break;
    bool any = false;
    if (t[i] == '>') {
      ++i;
      while (i < t.size() && IsBlank(t[i])) ++i;
      std::string name = ReadWord(t, i, any);
      if (name.empty()) {
        cl.error = "Syntax error";
        return cl;
      }
      cl.redirected = true;
      cl.output = std::move(name);
      continue;
    }
    std::string w = ReadWord(t, i, any);
    cl.words.push_back(std::move(w));
  }
  return cl;
}

bool AfterSwitch(std::string_view all, std::string_view& rest) {
  std::size_t i = 0;
  while (i < all.size() && IsBlank(all[i])) ++i;
  if (i + 1 >= all.size() || all[i] != '/' || Up(all[i + 1]) != 'C')
    return false;
  rest = all.substr(i + 2);
  return true;
}

bool IsNulDevice(std::string_view name) {
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  std::size_t sep = name.find_last_of("\\/:");
  if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
  std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return name.size() == 3 && Up(name[0]) == 'N' && Up(name[1]) == 'U' &&
         Up(name[2]) == 'L';
}

}  // namespace cmd
