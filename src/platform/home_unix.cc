// The program's own path, its DOS directory and its configuration directory.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace dos {

std::string ProgramPath() {
  // Read once a process: the worker and the areas' children, forked, keep
  // the path their parent read.
  static const std::string path = [] {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), PATH_MAX);
    if (n <= 0) return std::string();
    return std::string(buf.data(), std::size_t(n));
  }();
  return path;
}

namespace {

// Where the program lies: beside its DOS directory (the build tree or a
// private copy), or installed as <prefix>/bin/tulvek with the DOS directory
// in <prefix>/libexec/tulvek/.
struct Home {
  std::string dir;     // the program's own directory
  std::string prefix;  // set when installed
};

Home LookForHome() {
  Home h;
  std::string exe = ProgramPath();
  std::size_t s = exe.find_last_of('/');
  h.dir = s == std::string::npos ? "." : exe.substr(0, s);
  struct stat st {};
  if (stat((h.dir + "/COMMAND.COM").c_str(), &st) == 0) return h;
  std::size_t up = h.dir.find_last_of('/');
  std::string prefix = up == std::string::npos ? "." : h.dir.substr(0, up);
  std::string inst = prefix + "/" + TULVEK_DOSDIR_REL;
  if (stat((inst + "/COMMAND.COM").c_str(), &st) == 0) h.prefix = prefix;
  return h;
}

// Looked for once a process, as the program's own path is read once.
const Home& FindHome() {
  static const Home home = LookForHome();
  return home;
}

}  // namespace

std::string DosDirectory() {
  const Home& h = FindHome();
  return h.prefix.empty() ? h.dir : h.prefix + "/" + TULVEK_DOSDIR_REL;
}

std::string ConfigDirectoryOf(std::string_view prefix) {
  // /usr keeps its configuration in /etc, every other prefix in its own etc.
  if (prefix == "/usr") return "/etc/tulvek";
  return std::string(prefix) + "/etc/tulvek";
}

std::string ConfigDirectory() {
  const Home& h = FindHome();
  return h.prefix.empty() ? h.dir : ConfigDirectoryOf(h.prefix);
}

}  // namespace dos
