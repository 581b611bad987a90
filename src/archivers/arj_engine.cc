// ARJ through Debian's arj, the format's own tool: `arj e` unpacks one
// member, chosen by its number (never by a name, which arj would read as a
// wildcard), and tests its CRC. The listing, and with it the numbers, comes
// from the archive's headers, read here: running arj for it as well would
// cost more than the listing is worth, once per archive and again before
// each extraction.
//
// arj takes names as wildcards and adds ".arj" to a name without an
// extension, so it never gets the archive's own name: a private directory
// holds a link A.ARJ to the archive and an empty directory for the member,
// where arj runs with a file-size limit of the member limit. The member is
// then read from there only if it is a regular file. arj runs from /usr/bin
// (a test build takes a test's arj where dos::Knob::Arj names one), and
// ignores ARJ_SW (-+).
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "child.h"
#include "engine.h"
#include "format.h"
#include "platform/privdir.h"
#include "platform/testpoint.h"

namespace arc {
namespace {

// A directory of our own under /tmp (platform/privdir.h), removed with
// what is in it at every end: the link A.ARJ to the archive beside the
// empty directory `out` where arj writes.
class WorkDir {
 public:
  ~WorkDir() {
    if (!path_.empty()) dos::RemovePrivateDir(path_);
  }
  bool Make(const std::string& archive, std::string& err) {
    int rc = dos::MakePrivateDir("arj", path_);
    if (rc == 0 && (::mkdir(Out().c_str(), 0700) != 0 ||
                    ::symlink(archive.c_str(), Archive().c_str()) != 0))
      rc = errno;
    if (rc != 0) {
      err = std::string("cannot make a work directory: ") + std::strerror(rc);
      return false;
    }
    return true;
  }
  // The tool working there now (0: none), ended first at a stop.
  void Working(pid_t pid) const { dos::PrivateDirTool(path_, pid); }
  std::string Out() const { return path_ + "/out"; }
  std::string Archive() const { return path_ + "/A.ARJ"; }

 private:
  std::string path_;
};

// The archive's bytes through a window: a header is a few dozen bytes, and
// the headers of a small archive all lie in the first window read. Never
// reads past the size the archive had when it was opened.
class Window {
 public:
  Window(int fd, uint64_t size) : fd_(fd), size_(size) {}
  bool Read(uint64_t at, void* buf, std::size_t n) {
    if (at > size_ || n > size_ - at) return false;
    if (at < pos_ || at + n > pos_ + len_) {
      if (n > sizeof buf_) return Direct(at, buf, n);
      std::size_t want =
          static_cast<std::size_t>(std::min<uint64_t>(sizeof buf_, size_ - at));
      if (!Direct(at, buf_, want)) {
        len_ = 0;
        return false;
      }
      pos_ = at;
      len_ = want;
    }
    std::memcpy(buf, buf_ + (at - pos_), n);
    return true;
  }

 private:
  bool Direct(uint64_t at, void* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, n - got,
                          static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  int fd_;
  uint64_t size_;
  uint64_t pos_ = 0;
  std::size_t len_ = 0;
  unsigned char buf_[64 * 1024] = {};
};

uint32_t Le(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// DOS date and time, as archives from DOS hosts hold them.
int64_t DosStamp(uint32_t v) {
  struct tm tm {};
  tm.tm_year = static_cast<int>(v >> 25) + 80;
  tm.tm_mon = static_cast<int>(v >> 21 & 15) - 1;
  tm.tm_mday = static_cast<int>(v >> 16 & 31);
  tm.tm_hour = static_cast<int>(v >> 11 & 31);
  tm.tm_min = static_cast<int>(v >> 5 & 63);
  tm.tm_sec = static_cast<int>(v & 31) * 2;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

std::string MethodName(unsigned m) {
  static const char* const kNames[] = {"None", "Most", "Medium", "Fast",
                                       "Fastest"};
  return m < 5 ? kNames[m] : "Method" + std::to_string(m);
}

constexpr std::size_t kMaxHeader = 2600;
constexpr unsigned kGarbled = 0x01, kExtFile = 0x08;
constexpr unsigned kHostUnix = 2;

}  // namespace

// The headers of an ARJ archive, in the order arj numbers them: after the
// archive's main header, each member's header with its name, then its
// extended headers and its data. Every basic header's CRC is checked.
bool ListArjHeaders(int fd, std::vector<Member>& out, std::string& err) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = std::strerror(errno);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t pos = 0;
  std::vector<unsigned char> h(kMaxHeader + 8);
  auto window = std::make_unique<Window>(fd, size);
  auto read_at = [&](uint64_t at, void* buf, std::size_t n) {
    return window->Read(at, buf, n);
  };
  auto bad = [&] {
    err = "damaged archive (truncated or bad header)";
    out.clear();
    return false;
  };
  for (std::size_t number = 0;; ++number) {
    unsigned char head[4];
    if (!read_at(pos, head, 4) || head[0] != 0x60 || head[1] != 0xEA)
      return bad();
    std::size_t basic = Le(head + 2, 2);
    if (basic == 0) return number > 0;  // the end
    if (basic > kMaxHeader || !read_at(pos + 4, h.data(), basic + 4))
      return bad();
    uint32_t crc =
        static_cast<uint32_t>(crc32(0L, h.data(), static_cast<uInt>(basic)));
    std::size_t first = h[0];
    if (crc != Le(h.data() + basic, 4) || first < 20 || first >= basic)
      return bad();
    const unsigned char* end = h.data() + basic;
    const unsigned char* name = h.data() + first;
    const unsigned char* nul =
        static_cast<const unsigned char*>(std::memchr(name, 0, end - name));
    if (!nul) return bad();
    pos += 4 + basic + 4;
    for (;;) {  // extended headers, passed over with their CRCs
      unsigned char ext[2];
      if (!read_at(pos, ext, 2)) return bad();
      pos += 2;
      uint32_t n = Le(ext, 2);
      if (n == 0) break;
      pos += n + 4;
    }
    if (number == 0) continue;  // the archive's main header
    Member m;
    m.index = number;
    m.name.assign(reinterpret_cast<const char*>(name),
                  static_cast<std::size_t>(nul - name));
    unsigned host = h[3], flags = h[4], method = h[5], type = h[6];
    uint32_t stamp = Le(h.data() + 8, 4);
    m.packed = Le(h.data() + 12, 4);
    m.length = Le(h.data() + 16, 4);
    m.method = MethodName(method);
    m.mtime = host == kHostUnix ? static_cast<int64_t>(stamp) : DosStamp(stamp);
    m.encrypted = flags & kGarbled;
    // 0 binary and 1 text are files; 3 a directory; the rest (labels,
    // special files) no file at all.
    m.kind = type <= 1 ? Kind::File : type == 3 ? Kind::Directory : Kind::Other;
    if (flags & kExtFile) m.kind = Kind::Other;  // the rest of a split file
    pos += m.packed;
    if (pos > size) return bad();
    out.push_back(std::move(m));
  }
}

namespace {

class ArjEngine : public Engine {
 public:
  explicit ArjEngine(std::string path) : path_(std::move(path)) {}
  bool List(std::vector<Member>& out, std::string& err) override;
  bool Extract(const Member& m, Sink& sink, std::string& err) override;

 private:
  std::string path_;  // absolute
};

bool ArjEngine::List(std::vector<Member>& out, std::string& err) {
  out.clear();
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = std::strerror(errno);
    return false;
  }
  bool ok = ListArjHeaders(fd, out, err);
  ::close(fd);
  return ok;
}

bool ArjEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  if (m.encrypted) {
    err = m.name + " is encrypted";
    return false;
  }
  WorkDir w;
  if (!w.Make(path_, err)) return false;
  Child c;
  if (!c.Start({Tool(dos::Knob::Arj, "/usr/bin/arj"), "e", "-y", "-+", "-i",
                "-#", w.Archive(), std::to_string(m.index)},
               err, {w.Out(), kMemberLimit, true}))
    return false;
  w.Working(c.pid());
  // Test builds: a run paused while arj works in the directory.
  dos::TestPoint("arj.extract");
  bool read_ok = c.Drain(nullptr, 0);
  w.Working(0);
  bool exited_ok = c.Wait() && read_ok;
  // A member longer than the limit ends arj at the limit, its CRC untested,
  // like the rest of such a member in every engine.
  bool longer = m.length > kMemberLimit;
  if (!exited_ok && !(longer && read_ok)) {
    err = m.name + ": damaged data or CRC error";
    return false;
  }
  std::string file;
  if (DIR* d = ::opendir(w.Out().c_str())) {
    int files = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      file = w.Out() + "/" + n;
      ++files;
    }
    ::closedir(d);
    if (files != 1) file.clear();
  }
  int fd = file.empty() ? -1
                        : ::open(file.c_str(), O_RDONLY | O_NOFOLLOW |
                                                   O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    err = m.name + ": arj wrote no regular file";
    return false;
  }
  uint64_t want = longer ? kMemberLimit : m.length;
  char buf[64 * 1024];
  uint64_t total = 0;
  bool ok = true;
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    std::size_t n = static_cast<std::size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(r), kMemberLimit - total));
    if (n > 0 && !sink.Write(buf, n)) {
      ::close(fd);
      err = "write error";
      return false;
    }
    total += n;
    if (total >= kMemberLimit) break;
  }
  ::close(fd);
  if (!ok || total != want) {
    err = m.name + ": damaged or truncated data";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Engine> OpenArj(const std::string& path, std::string& err) {
  if (!RegularArchive(path, err)) return nullptr;
  if (!path.empty() && path[0] == '/') return std::make_unique<ArjEngine>(path);
  // The link arj is given lives in the private directory: its target must
  // not depend on the directory it is read from.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) {
    err = std::strerror(errno);
    return nullptr;
  }
  std::string abs = std::string(cwd) + "/" + path;
  std::free(cwd);
  return std::make_unique<ArjEngine>(std::move(abs));
}

}  // namespace arc
