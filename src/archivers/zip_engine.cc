// ZIP through libzip, in the process. libzip reads the archive through a
// source of our own: from the bytes the archiver read already (the whole
// of a small archive, the head of a larger one) and else with pread, so
// that its look at the end of the archive (at most 64 KiB and 22 bytes, which
// holds the directory of most archives) and the member's data are each read
// once. Reduced members are expanded here
// (reduce.cc) from the packed bytes libzip gives; members stored with
// another method libzip does not decode (shrink, implode, deflate64) go to
// unar.
//
// Z is the loaded library (see zip_api.h); every engine here holds it.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "member.h"
#include "reduce.h"
#include "zip_api.h"

namespace arc {
namespace {

// Set by the first Open, before any engine exists.
const ZipApi* Z = nullptr;

bool Load(std::string& err) {
  if (!Z) Z = LoadZipApi();
  if (!Z) err = "libzip cannot be loaded";
  return Z != nullptr;
}

std::string MethodName(int32_t m) {
  switch (m) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
      return "Reduce1";
    case 3:
      return "Reduce2";
    case 4:
      return "Reduce3";
    case 5:
      return "Reduce4";
    case 6:
      return "Implode";
    case 8:
      return "DeflatN";
    case 9:
      return "Defl64";
    case 10:
      return "PKimplo";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 93:
      return "Zstd";
    case 95:
      return "XZ";
    case 98:
      return "PPMd";
    default: {
      std::string name = std::to_string(m);
      name.insert(name.begin(), 'M');
      return name;
    }
  }
}

std::string ZipError(zip_error_t* e) {
  const char* s = Z->zip_error_strerror(e);
  return s ? s : "damaged archive";
}

class ZipEngine : public Engine {
 public:
  ZipEngine(zip_t* za, std::string path, std::unique_ptr<std::string> bytes)
      : za_(za), path_(std::move(path)), bytes_(std::move(bytes)) {}
  ~ZipEngine() override { Z->zip_discard(za_); }
  ZipEngine(const ZipEngine&) = delete;
  ZipEngine& operator=(const ZipEngine&) = delete;

  bool List(std::vector<Member>& out, std::string& err) override;
  bool Extract(const Member& m, Sink& sink, std::string& err) override;

 private:
  bool Unreduced(const Member& m, const zip_stat_t& st, Sink& sink,
                 std::string& err);
  zip_t* za_;
  std::string path_;  // empty for an archive in memory
  // The archive read whole, when libzip reads it here.
  std::unique_ptr<std::string> bytes_;
};

bool ZipEngine::List(std::vector<Member>& out, std::string& err) {
  zip_int64_t n = Z->zip_get_num_entries(za_, 0);
  if (n < 0) {
    err = "damaged archive";
    return false;
  }
  out.clear();
  out.reserve(static_cast<std::size_t>(n));
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    Z->zip_stat_init(&st);
    if (Z->zip_stat_index(za_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW,
                          &st) != 0) {
      err = "damaged archive: " + ZipError(Z->zip_get_error(za_));
      return false;
    }
    Member m;
    m.index = static_cast<std::size_t>(i);
    if (st.valid & ZIP_STAT_NAME) m.name = st.name;
    if (st.valid & ZIP_STAT_SIZE) m.length = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) m.packed = st.comp_size;
    if (st.valid & ZIP_STAT_MTIME) m.mtime = static_cast<int64_t>(st.mtime);
    if (st.valid & ZIP_STAT_COMP_METHOD) m.method = MethodName(st.comp_method);
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
      m.encrypted = st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (Z->zip_file_get_external_attributes(za_, static_cast<zip_uint64_t>(i),
                                            0, &opsys, &attr) == 0) {
      if (opsys == ZIP_OPSYS_UNIX) {
        mode_t mode = static_cast<mode_t>(attr >> 16);
        switch (mode & S_IFMT) {
          // Info-ZIP's "zip -" stores the mode of its input, a pipe; the
          // member holds plain data all the same.
          case 0:
          case S_IFREG:
          case S_IFIFO:
            break;
          case S_IFLNK:
            m.kind = Kind::Link;
            break;
          case S_IFDIR:
            m.kind = Kind::Directory;
            break;
          default:
            m.kind = Kind::Device;
            break;
        }
      } else if (attr & 0x10) {
        m.kind = Kind::Directory;
      }
    }
    if (!m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\'))
      m.kind = Kind::Directory;
    out.push_back(std::move(m));
  }
  return true;
}

bool ZipEngine::Unreduced(const Member& m, const zip_stat_t& st, Sink& sink,
                          std::string& err) {
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC)) {
    err = "damaged archive";
    return false;
  }
  zip_file_t* zf = Z->zip_fopen_index(za_, m.index, ZIP_FL_COMPRESSED);
  if (!zf) {
    err = ZipError(Z->zip_get_error(za_));
    return false;
  }
  ReadPacked in = [zf](unsigned char* buf, std::size_t n) -> std::ptrdiff_t {
    return static_cast<std::ptrdiff_t>(Z->zip_fread(zf, buf, n));
  };
  bool ok = Unreduce(static_cast<int>(st.comp_method) - 1, in, st.size, st.crc,
                     sink, err);
  Z->zip_fclose(zf);
  if (!ok) err = m.name + ": " + err;
  return ok;
}

bool ZipEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  zip_stat_t st;
  Z->zip_stat_init(&st);
  if (Z->zip_stat_index(za_, m.index, 0, &st) != 0) {
    err = "damaged archive";
    return false;
  }
  if (m.encrypted) {
    err = m.name + " is encrypted";
    return false;
  }
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method >= 2 &&
      st.comp_method <= 5)
    return Unreduced(m, st, sink, err);
  if ((st.valid & ZIP_STAT_COMP_METHOD) &&
      !Z->zip_compression_method_supported(st.comp_method, 0)) {
    if (path_.empty()) {
      err = "method " + MethodName(st.comp_method) + " not supported";
      return false;
    }
    std::unique_ptr<Engine> unar = OpenUnar(path_, err);
    std::vector<Member> members;
    if (!unar || !unar->List(members, err)) return false;
    const Member* same = nullptr;
    for (const Member& u : members)
      if (u.name == m.name) {
        same = &u;
        break;
      }
    if (!same) same = SelectMember(members, m.name);
    if (!same) {
      err = m.name + " not found";
      return false;
    }
    return unar->Extract(*same, sink, err);
  }
  zip_file_t* zf = Z->zip_fopen_index(za_, m.index, 0);
  if (!zf) {
    err = ZipError(Z->zip_get_error(za_));
    return false;
  }
  char buf[64 * 1024];
  std::size_t total = 0;
  bool ok = true;
  // Read to the limit; one byte more tells a longer member (whose rest is
  // never decoded) from one that ends there (whose check sum libzip tests).
  while (ok) {
    std::size_t want =
        total < kMemberLimit ? std::min(sizeof buf, kMemberLimit - total) : 1;
    zip_int64_t got = Z->zip_fread(zf, buf, want);
    if (got < 0) {
      err = m.name + ": " + ZipError(Z->zip_file_get_error(zf));
      ok = false;
      break;
    }
    if (got == 0) break;
    if (total >= kMemberLimit) break;  // longer than the limit: stop here
    if (!sink.Write(buf, static_cast<std::size_t>(got))) {
      err = "write error";
      ok = false;
    }
    total += static_cast<std::size_t>(got);
  }
  Z->zip_fclose(zf);
  return ok;
}

// libzip's reads of an archive file: from the bytes read already at its
// start, else with pread; nothing past the size the file had when it was
// opened.
struct FdSource {
  int fd = -1;
  uint64_t size = 0;
  std::string head;
  uint64_t pos = 0;
  zip_error_t error;
};

zip_int64_t Fail(FdSource& s, int code, int sys) {
  Z->zip_error_set(&s.error, code, sys);
  return -1;
}

zip_int64_t ReadAt(FdSource& s, void* data, zip_uint64_t len) {
  if (s.pos >= s.size) return 0;
  std::size_t n = static_cast<std::size_t>(
      std::min<uint64_t>({len, s.size - s.pos, uint64_t{1} << 30}));
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  if (s.pos < s.head.size()) {
    done = std::min<std::size_t>(n, s.head.size() - s.pos);
    std::memcpy(out, s.head.data() + s.pos, done);
  }
  while (done < n) {
    ssize_t r =
        ::pread(s.fd, out + done, n - done, static_cast<off_t>(s.pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fail(s, ZIP_ER_READ, errno);
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  s.pos += done;
  return static_cast<zip_int64_t>(done);
}

zip_int64_t FdSourceCall(void* state, void* data, zip_uint64_t len,
                         zip_source_cmd_t cmd) {
  FdSource& s = *static_cast<FdSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s.pos = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return ReadAt(s, data, len);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) return Fail(s, ZIP_ER_INVAL, 0);
      auto* st = static_cast<zip_stat_t*>(data);
      Z->zip_stat_init(st);
      st->size = s.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return Z->zip_error_to_data(&s.error, data, len);
    case ZIP_SOURCE_SEEK: {
      if (len < sizeof(zip_source_args_seek_t)) return Fail(s, ZIP_ER_INVAL, 0);
      const auto* a = static_cast<const zip_source_args_seek_t*>(data);
      int64_t base = a->whence == SEEK_SET   ? 0
                     : a->whence == SEEK_CUR ? static_cast<int64_t>(s.pos)
                     : a->whence == SEEK_END ? static_cast<int64_t>(s.size)
                                             : -1;
      if (base < 0) return Fail(s, ZIP_ER_INVAL, 0);
      int64_t to = base + a->offset;
      if (to < 0 || static_cast<uint64_t>(to) > s.size)
        return Fail(s, ZIP_ER_INVAL, 0);
      s.pos = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.pos);
    case ZIP_SOURCE_FREE:
      ::close(s.fd);
      Z->zip_error_fini(&s.error);
      delete &s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_OPEN) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_READ) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_CLOSE) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_STAT) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ERROR) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_SEEK) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_TELL) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_FREE) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_SUPPORTS);
    default:
      return Fail(s, ZIP_ER_OPNOTSUPP, 0);
  }
}

std::unique_ptr<Engine> OpenFromSource(
    zip_source_t* src, std::string path, std::string& err,
    std::unique_ptr<std::string> bytes = {}) {
  if (!Load(err)) return nullptr;
  zip_error_t ze;
  Z->zip_error_init(&ze);
  zip_t* za = Z->zip_open_from_source(src, ZIP_RDONLY, &ze);
  if (!za) {
    err = "not a readable ZIP archive: " + ZipError(&ze);
    Z->zip_error_fini(&ze);
    Z->zip_source_free(src);
    return nullptr;
  }
  Z->zip_error_fini(&ze);
  return std::make_unique<ZipEngine>(za, std::move(path), std::move(bytes));
}

}  // namespace

std::unique_ptr<Engine> OpenZipFile(const std::string& path, std::string& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    err = "not a regular file";
    return nullptr;
  }
  return OpenZipFd(fd, static_cast<uint64_t>(st.st_size), std::string(), path,
                   err);
}

std::unique_ptr<Engine> OpenZipFd(int fd, uint64_t size, std::string head,
                                  const std::string& path, std::string& err) {
  if (!Load(err)) {
    ::close(fd);
    return nullptr;
  }
  auto* s = new FdSource;
  s->fd = fd;
  s->size = size;
  s->head = std::move(head);
  Z->zip_error_init(&s->error);
  zip_error_t ze;
  Z->zip_error_init(&ze);
  zip_source_t* src = Z->zip_source_function_create(FdSourceCall, s, &ze);
  Z->zip_error_fini(&ze);
  if (!src) {
    ::close(fd);
    Z->zip_error_fini(&s->error);
    delete s;
    err = "out of memory";
    return nullptr;
  }
  return OpenFromSource(src, path, err);
}

std::unique_ptr<Engine> OpenZipBuffer(const void* data, std::size_t size,
                                      std::string& err) {
  if (!Load(err)) return nullptr;
  zip_error_t ze;
  Z->zip_error_init(&ze);
  zip_source_t* src = Z->zip_source_buffer_create(data, size, 0, &ze);
  Z->zip_error_fini(&ze);
  if (!src) {
    err = "out of memory";
    return nullptr;
  }
  return OpenFromSource(src, std::string(), err);
}

std::unique_ptr<Engine> OpenZipBytes(std::string bytes, const std::string& path,
                                     std::string& err) {
  if (!Load(err)) return nullptr;
  zip_error_t ze;
  Z->zip_error_init(&ze);
  // The source reads the bytes in place: the engine keeps them.
  auto kept = std::make_unique<std::string>(std::move(bytes));
  zip_source_t* src =
      Z->zip_source_buffer_create(kept->data(), kept->size(), 0, &ze);
  Z->zip_error_fini(&ze);
  if (!src) {
    err = "out of memory";
    return nullptr;
  }
  return OpenFromSource(src, path, err, std::move(kept));
}

}  // namespace arc
