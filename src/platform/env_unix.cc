// The DOS environment: the host environment, COMSPEC looked after.
#include <cstdlib>
#include <string>

#include "platform/dos.h"

namespace dos {

std::string GetEnv(std::string_view name) {
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  const char* v = std::getenv(upper.c_str());
  if (upper != "COMSPEC") return v ? v : "";
  if (v && !IsRelativeDosPath(v)) return v;  // set, possibly to the empty text
  if (v) {
    static bool noted = false;
    if (!noted)
      WarnOf(
          "COMSPEC",
          "a relative path is not used; the DOS directory's COMMAND.COM runs "
          "instead");
    noted = true;
  }
  return DosDirectory() + "/COMMAND.COM";
}

}  // namespace dos
