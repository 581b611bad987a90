// Case-insensitive name lookup with kept directory listings.
//
// A DOS name that does not exist as written has to be looked for among all
// the entries of its directory. In a file area of thousands of archives the
// program does that several times for every archive (its temporary files are
// new names each time), so a directory looked into more than once keeps its
// listing. The listing is kept exact by inotify: every creation, deletion
// and rename in the directory, by this program or any other, arrives as an
// event and is applied before the listing is used again. Where inotify is
// not available, or the file system may change behind its back (network
// file systems), the directory is read every time.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <map>
#include <set>
#include <unordered_map>

#include "platform/dircache.h"

namespace dos::dircache {

namespace {

struct Key {
  dev_t dev;
  ino_t ino;
  bool operator<(const Key& o) const {
    return dev != o.dev ? dev < o.dev : ino < o.ino;
  }
};

struct Dir {
  int wd = -1;
  bool kept = false;  // `names` is exact
  int misses = 0;
  // Names folded to lower case, each with the entries that fold to it.
  std::unordered_map<std::string, std::set<std::string>> names;
  // Folded names a look found missing while the directory was watched, and
  // that no entry has taken since.
  std::set<std::string> absent;
};

constexpr std::size_t kMaxDirs = 64;
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                             IN_ONLYDIR;

int g_fd = -2;  // -2: not yet opened; -1: not available
std::map<Key, Dir> g_dirs;
std::unordered_map<int, Key> g_watches;

std::string Fold(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

// Whether `a` and `b` are the same name but for the letter case of A to Z.
bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// File systems on which inotify sees every change.
bool LocalFileSystem(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x4d44:      // vfat
    case 0x5346544e:  // ntfs
    case 0x3153464a:  // jfs
    case 0x794c7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

void Forget(Dir& d) {
  d.kept = false;
  d.names.clear();
  d.absent.clear();
}

// Applies every event that waits to the kept listings.
void Drain() {
  if (g_fd < 0) return;
  alignas(inotify_event) char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(g_fd, buf, sizeof buf);
    if (n <= 0) return;
    for (char* p = buf; p < buf + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        for (auto& entry : g_dirs) Forget(entry.second);
        continue;
      }
      auto w = g_watches.find(ev->wd);
      if (w == g_watches.end()) continue;
      Dir& d = g_dirs[w->second];
      if (ev->mask &
          (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        Forget(d);
        if (ev->mask & IN_IGNORED) {
          d.wd = -1;
          g_watches.erase(w);
        }
        continue;
      }
      if (ev->len == 0) continue;
      std::string name(ev->name);  // NUL-padded
      std::string folded = Fold(name);
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) d.absent.erase(folded);
      if (!d.kept) continue;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) d.names[folded].insert(name);
      if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
        auto it = d.names.find(folded);
        if (it != d.names.end()) {
          it->second.erase(name);
          if (it->second.empty()) d.names.erase(it);
        }
      }
    }
  }
}

// Reads the directory: into `all` when given, else only for `name`.
bool Scan(const std::string& dir, std::string_view name, std::string* found,
          Dir* all) {
  DIR* h = opendir(dir.c_str());
  if (!h) return false;
  bool ok = false;
  while (dirent* e = readdir(h)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (all) {
      all->names[Fold(n)].insert(std::string(n));
    } else if (SameFolded(n, name) && (!ok || n < std::string_view(*found))) {
      found->assign(n);
      ok = true;
    }
  }
  closedir(h);
  return ok;
}

bool Watch(const std::string& dir, const Key& k, Dir& d) {
  if (g_fd == -2) g_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (g_fd < 0) return false;
  if (d.wd >= 0) return true;  // watched already
  if (g_dirs.size() > kMaxDirs || !LocalFileSystem(dir)) return false;
  int wd = inotify_add_watch(g_fd, dir.c_str(), kEvents);
  if (wd < 0) return false;
  d.wd = wd;
  g_watches[wd] = k;
  return true;
}

}  // namespace

bool FindNoCase(const std::string& dir, std::string_view name,
                std::string& found) {
  std::string path = dir.empty() ? "." : dir;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  Key k{st.st_dev, st.st_ino};
  auto it = g_dirs.find(k);
  if (it == g_dirs.end()) {
    if (g_dirs.size() >= kMaxDirs) return Scan(path, name, &found, nullptr);
    it = g_dirs.emplace(k, Dir{}).first;
  }
  Dir& d = it->second;
  Drain();
  if (!d.kept) {
    // A name found missing is missing while no entry has taken it.
    std::string folded = Fold(name);
    if (d.wd >= 0 && d.absent.count(folded) != 0) return false;
    // The first looks read the directory; a third one keeps its listing (a
    // run misses its backup twice in a large area, and looks for little
    // else).
    if (++d.misses < 3 || !Watch(path, k, d)) {
      // Watched first, so that no entry made after the read goes unseen.
      const bool watched = Watch(path, k, d);
      Drain();
      if (Scan(path, name, &found, nullptr)) return true;
      if (watched) d.absent.insert(folded);
      return false;
    }
    Forget(d);
    Scan(path, name, nullptr, &d);
    d.kept = true;
    Drain();
  }
  auto n = d.names.find(Fold(name));
  if (n == d.names.end() || n->second.empty()) return false;
  found = *n->second.begin();  // the first in byte order
  return true;
}

void ForgetAfterFork() {
  g_fd = -2;
  g_dirs.clear();
  g_watches.clear();
}

void ForgetInChild() {
  if (g_fd >= 0) ::close(g_fd);
  ForgetAfterFork();
}

}  // namespace dos::dircache
