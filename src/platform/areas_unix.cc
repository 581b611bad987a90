// Several file areas in one run (--area): one forked child per area, so
// that each starts from the built-in defaults in its own directory, entered
// under the link rule of the list (platform/links.h), and the parent that
// collects their exit codes and passes the stop signals on.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "platform/dircache.h"
#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/links.h"
#include "platform/testpoint.h"

namespace dos {

namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopExit = 255;  // the Ctrl-Break stop's code

// The child being run (0: none) and the stop signal met, if any.
volatile sig_atomic_t g_area_pid = 0;
volatile sig_atomic_t g_area_stop = 0;

// Shared between the parent and its area children: set by a child whose
// walk ended at ESC. A shared page rather than an exit status, since every
// code from 0 to 255 already means something.
// Besides, the notes said once a run (FirstInRun), by a hash of each: the
// children run one at a time, so one writes the table at a time.
constexpr std::size_t kMostSaid = 4096;
struct Shared {
  volatile sig_atomic_t esc;
  std::size_t said_count;
  uint64_t said[kMostSaid];
};
Shared* g_shared = nullptr;

// FNV-1a: a note is told from another by its text alone.
uint64_t HashOf(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// A stop signal is passed on to the area being run, which writes out what
// it has and ends with the Ctrl-Break stop; then the whole run ends.
void OnAreaStop(int sig) {
  g_area_stop = sig;
  if (g_area_pid > 0) kill(pid_t(g_area_pid), sig);
}

// Changes into the area `dir` as a run of the board's user leaves it: a
// symbolic link on the way that neither the runner nor root owns is not
// followed (the board's user could put one in the area's place, leading a
// root run to write its list into any directory and stamp what lies
// there), and the area ends with code 3 and the note that names the link.
// The directory entered is the one the checked way reached. 0, or the
// host's reason why the area cannot be entered; a link refused on the way
// (with its note) sets `refused`.
bool refused = false;
int EnterArea(const std::string& dir) {
  links::Place p;
  int rc = links::Reach(dir, links::Last::Follow, p);
  if (p.refused) {
    refused = true;
    return 0;
  }
  if (rc == 0 && p.exists && S_ISDIR(p.st.st_mode)) {
    int fd = ::openat(p.dir, p.base.c_str(),
                      O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fchdir(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
  }
  // Why not, as a change into it would say it; nothing is entered.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? ENOENT : ENOTDIR;
}

// In the new child: the signals as the parent had them before the areas,
// then into the area's directory.
[[noreturn]] void RunChild(const std::string& dir, bool several,
                           const struct sigaction* old, const sigset_t& mask,
                           int (*run)(std::size_t),
                           void (*unentered)(std::size_t, int),
                           std::size_t index) {
  for (std::size_t i = 0; i < std::size(kStops); ++i)
    sigaction(kStops[i], &old[i], nullptr);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  // What the parent looked up is not known to be true when this area
  // runs: an earlier area may have changed it.
  dircache::ForgetInChild();
  int err = EnterArea(dir);
  if (err != 0)
    Warn(dir, std::string("cannot change into the area: ") + strerror(err));
  if (several) SetNoteArea(dir);
  if (err != 0 || refused) {
    int code = err == EACCES || err == EPERM ? kAccessDenied : kPathNotFound;
    if (unentered) unentered(index, code);
    _exit(code);
  }
  KeepCurrentDir();
  // A normal end, as a run without areas has it.
  std::exit(run(index));
}

}  // namespace

void EndAreas() {
  if (g_shared) g_shared->esc = 1;
}

bool FirstInRun(std::string_view line) {
  static std::set<uint64_t> said;  // a run of no areas, or past the table
  uint64_t h = HashOf(line);
  if (g_shared) {
    for (std::size_t i = 0; i < g_shared->said_count; ++i)
      if (g_shared->said[i] == h) return false;
    if (g_shared->said_count < kMostSaid) {
      g_shared->said[g_shared->said_count++] = h;
      return true;
    }
  }
  return said.insert(h).second;
}

int RunAreas(const std::vector<std::string>& dirs, int (*run)(std::size_t),
             void (*unentered)(std::size_t, int)) {
  void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    WarnOf("--area", std::string("cannot run the areas: ") + strerror(errno));
    return kNotEnoughMemory;
  }
  g_shared = static_cast<Shared*>(page);
  g_shared->esc = 0;
  g_shared->said_count = 0;

  // The stop signals are blocked except while waiting, so that none comes
  // between the fork and the moment the child is known.
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int sig : kStops) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &saved);
  struct sigaction old[std::size(kStops)];
  for (std::size_t i = 0; i < std::size(kStops); ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnAreaStop;
    sa.sa_mask = stops;
    sigaction(kStops[i], &sa, &old[i]);
  }

  int worst = 0;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) TestPoint("areas.next");
    // A stop that came between two areas is taken before the next starts.
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    if (g_area_stop != 0 || g_shared->esc != 0) break;

    pid_t pid = fork();
    if (pid < 0) {
      Warn(dirs[i], std::string("cannot run the area: ") + strerror(errno));
      worst = std::max(worst, int(kNotEnoughMemory));
      continue;
    }
    if (pid == 0)
      RunChild(dirs[i], dirs.size() > 1, old, saved, run, unentered, i);

    g_area_pid = pid;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    g_area_pid = 0;

    int code;
    if (WIFEXITED(status)) {
      code = WEXITSTATUS(status);
    } else {
      int sig = WTERMSIG(status);
      code = 128 + sig;
      Warn(dirs[i], std::string("the area's run was ended by signal ") +
                        std::to_string(sig) + " (" + strsignal(sig) + ")");
    }
    if (code == kStopExit) g_area_stop = SIGINT;
    worst = std::max(worst, code);
  }

  // A stop that came meanwhile is still taken here, not by the handlers put
  // back.
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  for (std::size_t i = 0; i < std::size(kStops); ++i)
    sigaction(kStops[i], &old[i], nullptr);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  munmap(page, sizeof(Shared));
  g_shared = nullptr;
  return g_area_stop != 0 ? kStopExit : worst;
}

}  // namespace dos
