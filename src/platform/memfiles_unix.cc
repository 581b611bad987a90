// Files held in memory: the store, the look-up of their directories and the
// handles that read and write them.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/memfiles.h"

namespace memfiles {
namespace {

struct Held {
  std::string name;  // its name in its directory
  uint64_t dir_dev = 0;
  uint64_t dir_ino = 0;
  std::shared_ptr<std::string> bytes;
};
std::vector<Held> g_held;

// Directories looked up for them: a DOS directory part as written, while
// the current directory is the one of `generation`.
struct DirSeen {
  std::string dirpart;
  uint64_t generation = 0;
  bool dir = false;
  uint64_t dev = 0;
  uint64_t ino = 0;
};
std::vector<DirSeen> g_dirs;
// In the worker: the directory of the command's output as the program
// found it.
DirSeen g_place;
bool g_place_given = false;

// `dospath` split into its last component and its directory part, as
// written ("." for none; "T\" is the directory T; a root keeps its mark).
void SplitDosPath(std::string_view dospath, std::string_view& base,
                  std::string_view& dirpart) {
  std::size_t sep = dospath.find_last_of("\\/:");
  base = sep == std::string_view::npos ? dospath : dospath.substr(sep + 1);
  dirpart = sep == std::string_view::npos ? "." : dospath.substr(0, sep + 1);
  if (dirpart.size() > 1 && dos::IsSep(dirpart.back()) &&
      dirpart[dirpart.size() - 2] != ':')
    dirpart.remove_suffix(1);
}

// What `dirpart` names while the current directory is the one it is now; a
// new look replaces the one before it.
void SeeDir(std::string_view dirpart, bool dir, uint64_t dev, uint64_t ino) {
  const uint64_t now = dos::DirGeneration();
  for (DirSeen& d : g_dirs) {
    if (d.generation == now && d.dirpart == dirpart) {
      d = {std::string(dirpart), now, dir, dev, ino};
      return;
    }
  }
  g_dirs.push_back({std::string(dirpart), now, dir, dev, ino});
}

// The directory `dirpart` names now: looked up once while the current
// directory stays.
const DirSeen& DirOf(std::string_view dirpart) {
  for (const DirSeen& d : g_dirs)
    if (d.generation == dos::DirGeneration() && d.dirpart == dirpart) return d;
  std::string host;
  struct stat st {};
  bool dir = false;
  if (dos::ResolveSeen(dirpart, host, &st) == 0) {
    // The look that found it tells a directory; "." and ".." and a link
    // are looked at where they lead.
    dir = S_ISDIR(st.st_mode) ||
          (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
  SeeDir(dirpart, dir, uint64_t(st.st_dev), uint64_t(st.st_ino));
  return g_dirs.back();
}

// In the worker: the files its commands made, and whether it makes them.
struct Made {
  dos::HeldOutput file;
  std::shared_ptr<std::string> bytes;
  int fd = -1;  // the handle that writes it
};
std::vector<Made> g_made;
bool g_making = false;

// The open files: a handle past every descriptor the host gives, its bytes
// and where it reads.
constexpr int kFirstHandle = 1 << 30;
struct OpenFile {
  std::shared_ptr<std::string> bytes;  // null: the slot is free
  std::size_t pos = 0;
};
std::vector<OpenFile> g_open;

OpenFile& At(int fd) { return g_open[std::size_t(fd - kFirstHandle)]; }

// A handle for `bytes`, at their start.
int MakeHandle(std::shared_ptr<std::string> bytes) {
  std::size_t i = 0;
  while (i < g_open.size() && g_open[i].bytes) ++i;
  if (i == g_open.size()) g_open.emplace_back();
  g_open[i] = {std::move(bytes), 0};
  return kFirstHandle + int(i);
}

int Read(int fd, char* buf, std::size_t n, std::size_t& got) {
  OpenFile& h = At(fd);
  std::size_t from = std::min(h.pos, h.bytes->size());
  got = std::min(n, h.bytes->size() - from);
  std::copy_n(h.bytes->data() + from, got, buf);
  h.pos = from + got;
  return 0;
}

int Write(int fd, const char* buf, std::size_t n) {
  OpenFile& h = At(fd);
  if (h.bytes->size() < h.pos + n) h.bytes->resize(h.pos + n);
  std::copy_n(buf, n, h.bytes->data() + h.pos);
  h.pos += n;
  return 0;
}

int Close(int fd) {
  At(fd) = OpenFile();
  return 0;
}

int Seek(int fd, int64_t pos) {
  if (pos < 0) return dos::MapErrno(EINVAL);
  At(fd).pos = std::size_t(pos);
  return 0;
}

int Size(int fd, int64_t& size) {
  size = int64_t(At(fd).bytes->size());
  return 0;
}

int Truncate(int fd, int64_t size) {
  if (size < 0) return dos::MapErrno(EINVAL);
  At(fd).bytes->resize(std::size_t(size));
  return 0;
}

int Sync(int) { return 0; }

int SetTime(int, uint32_t) { return 0; }  // a file in memory keeps no time

constexpr FileKind kHeldKind = {Read, Write,    Close, Seek,
                                Size, Truncate, Sync,  SetTime};

}  // namespace

const FileKind* KindOf(int fd) {
  if (fd < kFirstHandle) return nullptr;
  std::size_t i = std::size_t(fd - kFirstHandle);
  return i < g_open.size() && g_open[i].bytes ? &kHeldKind : nullptr;
}

void Keep(std::string name, uint64_t dir_dev, uint64_t dir_ino,
          std::string_view dirpart, std::shared_ptr<std::string> bytes) {
  if (dir_dev == 0 && dir_ino == 0) {
    // The current directory, which the worker shares.
    struct stat here {};
    if (!dos::CurrentDirId(dir_dev, dir_ino) && stat(".", &here) == 0) {
      dir_dev = uint64_t(here.st_dev);
      dir_ino = uint64_t(here.st_ino);
    }
  }
  // The directory as the worker found it.
  SeeDir(dirpart, true, dir_dev, dir_ino);
  g_held.push_back({std::move(name), dir_dev, dir_ino, std::move(bytes)});
}

void KeepEmpty(std::string_view dosname) {
  if (dosname.empty()) return;
  std::string_view base, dirpart;
  SplitDosPath(dosname, base, dirpart);
  const DirSeen& d = DirOf(dirpart);
  if (!d.dir) return;
  g_held.push_back(
      {std::string(base), d.dev, d.ino, std::make_shared<std::string>()});
}

int Find(std::string_view dospath) {
  if (g_held.empty()) return -1;
  std::string_view base, dirpart;
  SplitDosPath(dospath, base, dirpart);
  for (std::size_t i = 0; i < g_held.size(); ++i) {
    if (!dos::SameName(base, g_held[i].name)) continue;
    const DirSeen& d = DirOf(dirpart);
    if (d.dir && d.dev == g_held[i].dir_dev && d.ino == g_held[i].dir_ino)
      return int(i);
  }
  return -1;
}

int Open(int index) { return MakeHandle(g_held[std::size_t(index)].bytes); }

void Drop(int index) { g_held.erase(g_held.begin() + index); }

void ForgetAll() {
  g_held.clear();
  // What was looked up while the current directory stays still holds, and
  // so does what was looked up in a directory the run comes back to.
  const uint64_t now = dos::DirGeneration();
  std::erase_if(g_dirs, [now](const DirSeen& d) {
    return d.generation != now && !dos::GenerationMayReturn(d.generation);
  });
}

void MakeInMemory(bool on) { g_making = on; }

bool MakingInMemory() { return g_making; }

int Make(std::string_view dosname) {
  Made m;
  std::string_view base, dirpart;
  SplitDosPath(dosname, base, dirpart);
  if (dirpart == ".") {
    if (base.empty() || base == "." || base == "..") return -1;
    m.file.name.assign(base);
  } else if (!Place(dosname, m.file.name, m.file.dir_dev, m.file.dir_ino)) {
    return -1;
  }
  m.bytes = std::make_shared<std::string>();
  m.fd = MakeHandle(m.bytes);
  g_made.push_back(std::move(m));
  return g_made.back().fd;
}

int MakeNul() { return MakeHandle(std::make_shared<std::string>()); }

void Unmake(int fd) {
  std::erase_if(g_made, [fd](const Made& m) { return m.fd == fd; });
  if (KindOf(fd)) Close(fd);
}

void TakeMade(std::vector<dos::HeldOutput>& files) {
  for (Made& m : g_made) {
    if (KindOf(m.fd) && At(m.fd).bytes == m.bytes) Close(m.fd);
    m.file.bytes = std::move(*m.bytes);
    files.push_back(std::move(m.file));
  }
  g_made.clear();
}

void GivePlace(std::string_view dirpart, bool dir, uint64_t dev, uint64_t ino) {
  g_place = {std::string(dirpart), 0, dir, dev, ino};
  g_place_given = true;
}

bool Place(std::string_view dosname, std::string& name, uint64_t& dir_dev,
           uint64_t& dir_ino) {
  std::string_view base, dirpart;
  SplitDosPath(dosname, base, dirpart);
  if (base.empty() || base == "." || base == "..") return false;
  const DirSeen d =
      g_place_given && g_place.dirpart == dirpart ? g_place : DirOf(dirpart);
  g_dirs.clear();  // in the worker: looked at anew for each command
  g_place_given = false;
  if (!d.dir) return false;
  name.assign(base);
  dir_dev = d.dev;
  dir_ino = d.ino;
  return true;
}

bool DirOfOutput(std::string_view output, bool& dir, uint64_t& dev,
                 uint64_t& ino, std::string& dirpart) {
  if (output.empty()) return false;
  std::string_view base, part;
  SplitDosPath(output, base, part);
  const DirSeen& d = DirOf(part);
  dir = d.dir;
  dev = d.dev;
  ino = d.ino;
  dirpart.assign(part);
  return true;
}

}  // namespace memfiles
