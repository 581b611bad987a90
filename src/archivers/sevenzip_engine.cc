// 7-Zip and RAR 5 through libarchive, in the process, and the members of
// RAR 2.9 and later archives that the RAR header reader (rar_engine.cc)
// lists. libarchive tells no packed size for a member (a solid archive packs
// many members in one stream), so the members it lists carry none and the
// totals take the archive's own length. A member is found by its number in
// the archive, never by its name, and its data checked against the CRC the
// archive stores, which libarchive does as it reads a member to its end.
//
// L is the loaded library (see libarchive_api.h).
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine.h"
#include "libarchive_api.h"

namespace arc {
namespace {

// Set by the first Open, before any engine exists.
const LibarchiveApi* L = nullptr;

// More members than a listing can show, and a bound on what a hostile
// header can make the listing hold.
constexpr std::size_t kMaxMembers = std::size_t{1} << 16;
// How much libarchive reads from the file at a time.
constexpr std::size_t kBlock = std::size_t{64} << 10;

bool Load(std::string& err) {
  if (!L) L = LoadLibarchiveApi();
  if (!L) err = "libarchive cannot be loaded";
  return L != nullptr;
}

std::string Why(struct archive* a, const char* fallback) {
  const char* s = L->archive_error_string(a);
  return s && *s ? s : fallback;
}

// One pass over the archive, from its start: libarchive reads forward only.
class Reader {
 public:
  Reader(const std::string& path, ReadAs as)
      : a_(L->archive_read_new()), as_(as) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  ~Reader() {
    if (a_) L->archive_read_free(a_);
    if (fd_ >= 0) ::close(fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool Open(std::string& err) {
    if (!a_) {
      err = "out of memory";
      return false;
    }
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      err = std::strerror(errno);
      return false;
    }
    // Opened without blocking, so that a FIFO in the archive's place cannot
    // hold the program; only a regular file is read.
    if (!S_ISREG(st.st_mode)) {
      err = "not a regular file";
      return false;
    }
    int (*support)(struct archive*) =
        as_ == ReadAs::SevenZip ? L->archive_read_support_format_7zip
        : as_ == ReadAs::Rar    ? L->archive_read_support_format_rar
                                : L->archive_read_support_format_rar5;
    if (support(a_) != ARCHIVE_OK ||
        L->archive_read_open_fd(a_, fd_, kBlock) != ARCHIVE_OK) {
      err = Why(a_, as_ == ReadAs::SevenZip ? "not a 7-Zip archive"
                                            : "not a RAR archive");
      return false;
    }
    return true;
  }
  // The next member's header: 1 for one, 0 at the end, -1 on damage.
  int Next(struct archive_entry*& e, std::string& err) {
    int r = L->archive_read_next_header(a_, &e);
    if (r == ARCHIVE_EOF) return 0;
    if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return 1;
    err = Why(a_, "damaged archive (bad header)");
    return -1;
  }
  struct archive* get() {
    return a_;
  }

 private:
  struct archive* a_;
  ReadAs as_;
  int fd_ = -1;
};

Kind KindOf(struct archive_entry* e) {
  if (L->archive_entry_hardlink(e)) return Kind::Link;
  switch (L->archive_entry_filetype(e)) {
    // Archives written on DOS and Windows keep attributes, not a file type:
    // libarchive then tells none, and only directories are marked.
    case 0:
    case AE_IFREG:
      return Kind::File;
    case AE_IFDIR:
      return Kind::Directory;
    case AE_IFLNK:
      return Kind::Link;
    case AE_IFCHR:
    case AE_IFBLK:
    case AE_IFIFO:
    case AE_IFSOCK:
      return Kind::Device;
    default:
      return Kind::Other;
  }
}

class LibarchiveEngine : public Engine {
 public:
  LibarchiveEngine(std::string path, ReadAs as)
      : path_(std::move(path)), as_(as) {}
  bool List(std::vector<Member>& out, std::string& err) override;
  bool Extract(const Member& m, Sink& sink, std::string& err) override {
    return ExtractWithLibarchive(path_, as_, m, sink, err);
  }

 private:
  std::string path_;
  ReadAs as_;
};

bool LibarchiveEngine::List(std::vector<Member>& out, std::string& err) {
  out.clear();
  Reader r(path_, as_);
  if (!r.Open(err)) return false;
  struct archive_entry* e = nullptr;
  for (int got; (got = r.Next(e, err)) != 0;) {
    if (got < 0) return false;
    if (out.size() == kMaxMembers) {
      err = "more than " + std::to_string(kMaxMembers) + " members";
      return false;
    }
    Member m;
    m.index = out.size();
    const char* name = L->archive_entry_pathname_utf8(e);
    if (!name) name = L->archive_entry_pathname(e);
    m.name = name ? name : "";
    int64_t size = L->archive_entry_size(e);
    m.length = L->archive_entry_size_is_set(e) && size > 0
                   ? static_cast<uint64_t>(size)
                   : 0;
    m.packed_known = false;
    m.method = as_ == ReadAs::SevenZip ? "7-Zip" : "RAR5";
    if (L->archive_entry_mtime_is_set(e))
      m.mtime = static_cast<int64_t>(L->archive_entry_mtime(e));
    m.kind = KindOf(e);
    m.encrypted = L->archive_entry_is_encrypted(e) > 0;
    out.push_back(std::move(m));
  }
  return true;
}

}  // namespace

bool ExtractWithLibarchive(const std::string& path, ReadAs as, const Member& m,
                           Sink& sink, std::string& err) {
  if (m.encrypted) {
    err = m.name + " is encrypted";
    return false;
  }
  if (!Load(err)) return false;
  Reader r(path, as);
  if (!r.Open(err)) return false;
  struct archive_entry* e = nullptr;
  for (std::size_t i = 0;; ++i) {
    int got = r.Next(e, err);
    if (got < 0) return false;
    if (got == 0) {
      err = m.name + ": no longer in the archive";
      return false;
    }
    if (i == m.index) {
      int64_t size = L->archive_entry_size(e);
      if (L->archive_entry_size_is_set(e) &&
          static_cast<uint64_t>(size) != m.length) {
        err = m.name + ": not the member listed";
        return false;
      }
      break;
    }
    if (L->archive_read_data_skip(r.get()) != ARCHIVE_OK) {
      err = Why(r.get(), "damaged archive");
      return false;
    }
  }
  char buf[64 * 1024];
  std::size_t total = 0;
  for (;;) {
    la_ssize_t n = L->archive_read_data(r.get(), buf, sizeof buf);
    if (n < 0) {
      err = m.name + ": " + Why(r.get(), "damaged data");
      return false;
    }
    if (n == 0) break;
    std::size_t take = static_cast<std::size_t>(n);
    bool longer = total + take > kMemberLimit;
    if (longer) take = kMemberLimit - total;
    if (take > 0 && !sink.Write(buf, take)) {
      err = "write error";
      return false;
    }
    total += take;
    if (longer) return true;  // the rest is never decoded
  }
  if (total != m.length) {
    err = m.name + ": damaged or truncated data";
    return false;
  }
  return true;
}

std::unique_ptr<Engine> OpenSevenZip(const std::string& path,
                                     std::string& err) {
  if (!Load(err)) return nullptr;
  return std::make_unique<LibarchiveEngine>(path, ReadAs::SevenZip);
}

std::unique_ptr<Engine> OpenRar5(const std::string& path, std::string& err) {
  if (!Load(err)) return nullptr;
  return std::make_unique<LibarchiveEngine>(path, ReadAs::Rar5);
}

}  // namespace arc
