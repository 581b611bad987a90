// How a note of an area shows the file it names, and the notes that only
// inform: said once a run, and under --summary=changes put off until the
// area's end, so that only an area whose summary line is written says them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

namespace {

// The area as it was given, in a run of several areas; empty otherwise.
std::string g_area;

// The informing notes put off, whole lines; `g_deferring` while they are.
bool g_deferring = false;
std::vector<std::string> g_deferred;

bool Absolute(std::string_view name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
         (name.size() >= 2 && name[1] == ':');
}

void Say(const std::string& line) {
  if (FirstInRun(line)) {
    FlushConsoleFirst();
    (void)!Write(2, line.data(), line.size());  // a lost note changes nothing
  }
}

}  // namespace

void SetNoteArea(std::string_view given) { g_area = given; }

std::string ShownName(std::string_view name) {
  if (g_area.empty() || Absolute(name)) return std::string(name);
  if (name.empty()) return g_area;
  std::string shown = g_area;
  if (shown.back() != '/') shown += '/';
  return shown.append(name);
}

void Inform(std::string_view name, std::string_view what, Tone tone) {
  std::string line = tone == Tone::kWarning ? "tulvek: warning: " : "tulvek: ";
  line += Printable(ShownName(name));
  if (!line.ends_with(": ")) line += ": ";
  line.append(what);
  line += '\n';
  if (g_deferring)
    g_deferred.push_back(line);
  else
    Say(line);
}

void DeferInforming() { g_deferring = true; }

void EndInforming(bool say) {
  g_deferring = false;
  std::vector<std::string> deferred;
  deferred.swap(g_deferred);
  if (say)
    for (const std::string& line : deferred) Say(line);
}

}  // namespace dos
