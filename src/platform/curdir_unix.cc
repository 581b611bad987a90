// The current directory: kept by the platform as it changes it, and the
// directories a run changes into again and again (the file area and its T,
// once for every archive) kept open, so that a change back into one is one
// look at its path and an fchdir, not a walk of the path's components.
//
// A directory kept open is entered only while its path still leads to it: the
// path is looked at without following a link at its end, and the directory
// found must be the one kept open. A link put in its place is not followed into
// another directory (the change fails); a directory renamed away or removed
// meanwhile is looked up again as the first time, which fails as it always
// did.
//
// A change into a directory kept open that is named from the current one
// (T, in the file area) is only recorded: the look at its path and the
// fchdir wait until something needs the host's current directory (a host
// call with a relative path, a child program started, a command sent to the
// worker, which shares the directory: HostInCurrentDir). Its outcome is then
// what the change would have given at once, 0 or the error: the call that
// needed it fails with that error, and so does every later one until the
// next change, so that nothing acts where the host stands instead. A change
// back into the directory the host still stands in, with nothing having
// needed the other one meanwhile, undoes the recorded change and costs
// nothing. So the way back into the file area is not looked at when the run
// never really left it: an area whose path was swapped for a link meanwhile
// is not noticed there, and the run goes on in the area it holds, never in
// another directory (the check of T, which lies inside the area, notices
// such a swap of the area's path). A change by a whole path into another
// directory than the host's is made at once.
//
// Only the process that changes directories through ChDir keeps them. A
// forked helper forgets them and asks the host every time. The worker,
// which shares the run's current directory and changes into none, forgets
// them too and takes the directory's name from the command the run sends
// (TakeCurrentDirName). An area's child takes them up again once it stands
// in its area.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

namespace {

struct OpenDir {
  std::string text;  // the DOS path as ChDir was given it
  std::string base;  // the current directory then; "" for an absolute path
  std::string host;  // what the path resolved to (relative to `base`)
  std::string path;  // the directory's own path, as the host names it
  int fd = -1;       // the directory, opened without following a link
  dev_t dev = 0;
  ino_t ino = 0;
  // The generation of what is looked up relative to it (DirGeneration),
  // given when it was first entered.
  uint64_t generation = 0;
};

// Where the process stands: its name, when `known`, and its device and
// inode, when `id_known` (from the look that entered it).
struct Place {
  std::string cwd;
  bool known = false;
  uint64_t dev = 0, ino = 0;
  bool id_known = false;
  uint64_t generation = 0;
};

constexpr std::size_t kMaxOpen = 8;
std::vector<OpenDir> g_open;
Place g_here;  // the DOS current directory
// Where the host stands while a change into g_open[g_pending] waits
// (g_pending >= 0); otherwise the host stands in g_here.
Place g_host;
int g_pending = -1;
// The change waiting was made and failed: its code, the host's reason and
// the directory's name, for every call that needs it.
int g_failed = 0;
int g_failed_err = 0;
std::string g_failed_name;
bool g_keep = true;  // this process keeps them
// In the worker, which shares the program's current directory: the name the
// program knows it by, given with the command at hand.
std::string g_given;
bool g_given_known = false;

// What was looked up relative to the current directory holds while the
// generation stays. A directory kept open keeps its own: its descriptor
// keeps its inode from being taken by another directory, so what is looked
// up relative to it is what it was whenever the run stands in it again
// (the file system's own changes are never told by a generation).
uint64_t g_generation = 0;
uint64_t g_issued = 0;  // the last generation given out

uint64_t NewGeneration() { return g_generation = ++g_issued; }

void Forget() {
  for (OpenDir& h : g_open) ::close(h.fd);
  g_open.clear();
  g_pending = -1;
  g_failed = 0;
  g_here.known = false;
  g_here.id_known = false;
}

void Settle() { (void)HostInCurrentDir(); }

// A fork's child stands where the host stood; a change still waiting is
// made first.
const bool g_at_fork = pthread_atfork(Settle, nullptr, KeepNoCurrentDir) == 0;

// The current directory as the host has it.
bool AskHost(std::string& cwd) {
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return false;
  cwd = buf.data();
  return true;
}

// Keeps the current directory open, just entered through `text` (resolved to
// `host`) from `before`.
void KeepOpen(std::string_view text, const std::string& host,
              const std::string& before, bool before_known) {
  const bool relative = host.empty() || host[0] != '/';
  if (relative && !before_known) return;
  std::string base = relative ? before : std::string();
  for (auto it = g_open.begin(); it != g_open.end(); ++it) {
    if (it->text == text && it->base == base) {
      ::close(it->fd);
      g_open.erase(it);
      break;
    }
  }
  if (g_open.size() >= kMaxOpen) {
    ::close(g_open.front().fd);
    g_open.erase(g_open.begin());
  }
  int fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  g_open.push_back({std::string(text), std::move(base), host, g_here.cwd, fd,
                    st.st_dev, st.st_ino, g_generation});
  g_here.dev = st.st_dev;
  g_here.ino = st.st_ino;
  g_here.id_known = true;
}

// The kept directory that `dospath` names from the current directory; -1
// when none.
int Held(std::string_view dospath) {
  if (!g_keep || !g_here.known) return -1;
  for (std::size_t i = 0; i < g_open.size(); ++i) {
    const OpenDir& h = g_open[i];
    if (h.text == dospath && (h.base.empty() || h.base == g_here.cwd))
      return int(i);
  }
  return -1;
}

// The DOS current directory is the kept one `h`.
void StandIn(const OpenDir& h) {
  g_here.cwd = h.path;
  g_here.known = true;
  g_here.dev = h.dev;
  g_here.ino = h.ino;
  g_here.id_known = true;
  g_here.generation = g_generation = h.generation;
}

// The change by path, as the first time: the host changes directory.
int ChangeByPath(std::string_view dospath) {
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  if (::chdir(host.c_str()) != 0) return kPathNotFound;
  NewGeneration();
  g_here.id_known = false;
  const std::string before = g_here.cwd;
  const bool before_known = g_here.known;
  g_here.known = g_keep && AskHost(g_here.cwd);
  if (g_here.known) KeepOpen(dospath, host, before, before_known);
  g_here.generation = g_generation;
  return 0;
}

// Enters the kept directory `h` through its path, looked at relative to
// where the host stands: 0; 1 when its path leads elsewhere now or nowhere
// (to be looked up again by path); otherwise the code, with errno set.
int Enter(const OpenDir& h) {
  struct stat st {};
  if (fstatat(AT_FDCWD, h.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return 1;  // gone: looked up again, as the first time
  // A link put in the place of the directory is never followed: it is
  // no way into another directory, only into the one kept open.
  if (S_ISLNK(st.st_mode) && (stat(h.host.c_str(), &st) != 0 ||
                              st.st_dev != h.dev || st.st_ino != h.ino)) {
    errno = ELOOP;
    return kPathNotFound;
  }
  if (st.st_dev != h.dev || st.st_ino != h.ino) return 1;  // another one
  if (fchdir(h.fd) != 0) return 1;
  StandIn(h);
  return 0;
}

// The change into the kept directory `i`, made now.
int ChangeInto(int i) {
  const OpenDir h = g_open[std::size_t(i)];
  int rc = Enter(h);
  if (rc != 1) return rc;
  return ChangeByPath(h.text);
}

}  // namespace

void KeepNoCurrentDir() {
  Forget();
  g_keep = false;
}

void KeepCurrentDir() {
  (void)g_at_fork;
  NewGeneration();
  Forget();
  g_keep = true;
}

int HostInCurrentDir() {
  if (g_pending < 0) return 0;
  if (g_failed == 0) {
    // The change is made from where the host stands, as it was recorded.
    const int i = g_pending;
    const Place waited = g_here;
    const uint64_t generation = g_generation;
    g_pending = -1;
    g_here = g_host;
    g_generation = g_host.generation;
    errno = 0;
    int rc = ChangeInto(i);
    if (rc == 0) return 0;
    // The change failed: the current directory is one the host cannot
    // enter, and every call that needs it fails so until the next change
    // (never acting where the host stands instead).
    g_failed = rc;
    g_failed_err = errno;
    g_failed_name = waited.cwd;
    g_pending = i;
    g_here = waited;
    g_generation = generation;
  }
  return NoteFailure(g_failed_name, g_failed_err, g_failed);
}

int ChangeCurrentDir(std::string_view dospath) {
  g_given_known = false;
  int i = Held(dospath);
  if (i >= 0) {
    const OpenDir& h = g_open[std::size_t(i)];
    if (g_pending >= 0 && g_host.id_known && g_host.dev == uint64_t(h.dev) &&
        g_host.ino == uint64_t(h.ino)) {
      // Back where the host stands: the change recorded is undone.
      g_here = g_host;
      g_generation = g_host.generation;
      g_pending = -1;
      g_failed = 0;
      return 0;
    }
    // A directory named from the current one (T in the area) is entered
    // once something needs it. A change by a whole path (the way back into
    // the area) is made at once: a run that really left learns from the
    // change itself that its way back is gone, and a stop then writes
    // nothing elsewhere.
    if (g_pending < 0 && !h.base.empty()) {
      g_host = g_here;
      g_host.generation = g_generation;
      g_pending = i;
      g_failed = 0;
      StandIn(h);
      return 0;
    }
  }
  if (int rc = HostInCurrentDir(); rc != 0) return rc;
  // Named from where the run now stands.
  i = Held(dospath);
  if (i >= 0) return ChangeInto(i);
  return ChangeByPath(dospath);
}

uint64_t DirGeneration() { return g_generation; }

bool GenerationMayReturn(uint64_t generation) {
  for (const OpenDir& h : g_open)
    if (h.generation == generation) return true;
  return false;
}

bool CurrentDirId(uint64_t& dev, uint64_t& ino) {
  if (!g_keep || !g_here.id_known) return false;
  dev = g_here.dev;
  ino = g_here.ino;
  return true;
}

bool KnownCurrentDir(std::string& dir) {
  if (!g_keep || !g_here.known) return false;
  dir = g_here.cwd;
  return true;
}

void TakeCurrentDirName(std::string_view dir) {
  g_given.assign(dir);
  g_given_known = !dir.empty();
}

std::string GetDir() {
  if (g_keep && g_here.known) return g_here.cwd;
  if (!g_keep && g_given_known) return g_given;
  std::string cwd;
  if (!AskHost(cwd)) return ".";
  if (g_keep) {
    g_here.cwd = cwd;
    g_here.known = true;
  }
  return cwd;
}

}  // namespace dos
