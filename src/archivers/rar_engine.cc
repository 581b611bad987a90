// RAR, listed here from the archive's block headers; the members come out
// through libarchive (RAR 5, and RAR 2.9 to 4 when not solid: what
// libarchive decodes) or through one `unar -o -` (solid archives and the
// formats of RAR 1.5 and 2.x). What this reader does not take (volumes,
// encrypted headers) goes whole to unar (RAR 1.5 to 4) or libarchive (RAR 5).
//
// After the 7-byte mark "Rar!" 1A 07 00 the archive is a run of blocks,
// each opened by a header, all fields little-endian:
//   CRC (2: the low half of the CRC-32 of the header from its type on),
//   type (1), flags (2), size of the header (2), and with flag 8000 the
//   size of the data that follows it (4)
// The main header (73) tells a solid archive (flag 0008), volumes (0001)
// and encrypted headers (0080). A file header (74) holds after those
//   packed size (4), length (4), host system (1), CRC-32 (4), DOS time and
//   date (4), version needed (1), method (1: 30 stored to 35 best), name
//   size (2), attributes (4), with flag 0100 the high halves of the packed
//   size and length (4 + 4), then the name
// and its flags tell a member continued across volumes (0001, 0002), an
// encrypted one (0004), one of a solid run (0010), a directory (00E0 all
// set) and a name with a Unicode form behind a NUL (0200). The packed data
// follows the header; the end block (7B) ends the archive.
//
// RAR 5 (mark "Rar!" 1A 07 01 00) numbers in variable-length integers
// (vint: 7 bits a byte, low first, the high bit set on all but the last).
// Each block: CRC-32 (4, of the header from its size on), header size
// (vint, from the type on), type, flags (0001: an extra area, whose size
// follows; 0002: a data area, whose size follows; 0008 and 0010: data
// continued across volumes). The main header (1) tells volumes (0001) and a
// solid archive (0004) in its own flags; a file header (2) holds file flags
// (0001 directory, 0002 a Unix time follows, 0004 a CRC-32 follows), length,
// attributes, [time], [CRC], compression (method in bits 7 to 9), host
// system (1: Unix), name size and the name in UTF-8; its extra area marks an
// encrypted member with a record of type 1. Type 4 (encrypted headers) and
// the end (5) end the walk; service headers (3) are passed by.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>

#include "archive_bytes.h"
#include "engine.h"
#include "header_fields.h"

namespace arc {
namespace {

constexpr std::size_t kMark = 7;
constexpr std::size_t kBase = 7;   // CRC, type, flags, size
constexpr std::size_t kFile = 32;  // a file header up to the name
constexpr std::size_t kMaxMembers = std::size_t{1} << 16;

constexpr unsigned kMainSolid = 0x0008, kMainVolume = 0x0001,
                   kMainLocked = 0x0080;
constexpr unsigned kSplit = 0x0003, kEncrypted = 0x0004, kSolid = 0x0010,
                   kDirMask = 0x00E0, kLarge = 0x0100, kUnicode = 0x0200,
                   kHasData = 0x8000;

std::string MethodName(unsigned method, unsigned version) {
  static const char* const kNames[] = {"Stored", "Fastest", "Fast",
                                       "Normal", "Good",    "Best"};
  std::string name = method >= 0x30 && method <= 0x35
                         ? kNames[method - 0x30]
                         : "M" + std::to_string(method);
  if (version < 20) return name + " v1.5";
  if (version < 29) return name + " v2.0";
  if (version < 50) return name + " v2.9";
  return name + " v5.0";
}

Kind KindOf(unsigned flags, unsigned host, uint32_t attr) {
  if ((flags & kDirMask) == kDirMask) return Kind::Directory;
  if (host == 3) {  // Unix: the mode in the attributes
    switch (attr & S_IFMT) {
      case 0:
      case S_IFREG:
        return Kind::File;
      case S_IFDIR:
        return Kind::Directory;
      case S_IFLNK:
        return Kind::Link;
      default:
        return Kind::Device;
    }
  }
  return attr & 0x10 ? Kind::Directory : Kind::File;
}

class RarEngine : public Engine {
 public:
  RarEngine(std::unique_ptr<Bytes> b, std::string path)
      : bytes_(std::move(b)), path_(std::move(path)) {}
  // Walk the blocks; false with the reason (or kNotReadHere) otherwise.
  bool Scan(std::string& err);
  bool Scan5(std::string& err);
  bool List(std::vector<Member>& out, std::string& err) override {
    (void)err;  // everything was read when the archive was opened
    out = members_;
    return true;
  }
  bool Extract(const Member& m, Sink& sink, std::string& err) override;

 private:
  struct Entry {
    uint32_t crc = 0;
    unsigned version = 0;
    bool solid = false;  // packed on from the member before it
  };
  std::unique_ptr<Bytes> bytes_;
  std::string path_;
  bool rar5_ = false;
  bool solid_ = false;
  std::vector<Entry> entries_;
  std::vector<Member> members_;
};

bool RarEngine::Scan(std::string& err) {
  const std::string damaged = "damaged archive (truncated or bad header)";
  unsigned char mark[kMark];
  if (bytes_->ReadAt(0, mark, kMark) != kMark ||
      std::memcmp(mark, "Rar!\x1A\x07\x00", kMark) != 0) {
    err = "not a RAR archive";
    return false;
  }
  std::vector<unsigned char> h;
  for (uint64_t pos = kMark;;) {
    unsigned char base[kBase + 4];
    std::size_t got = bytes_->ReadAt(pos, base, sizeof base);
    if (got == 0) break;  // no end block: the archive ends here all the same
    if (got < kBase) {
      err = damaged;
      return false;
    }
    unsigned type = base[2], flags = Le16(base + 3), size = Le16(base + 5);
    if (size < kBase || type < 0x73 || type > 0x7B) {
      err = damaged;
      return false;
    }
    if (type == 0x7B) break;
    if (type == 0x73) {
      if (flags & (kMainVolume | kMainLocked)) {
        err = std::string(kNotReadHere);
        return false;
      }
      solid_ = (flags & kMainSolid) != 0;
    }
    uint64_t data = 0;
    if (type == 0x74) {
      if (size < kFile) {
        err = damaged;
        return false;
      }
      h.resize(size);
      if (bytes_->ReadAt(pos, h.data(), size) != size ||
          (::crc32(0L, h.data() + 2, size - 2) & 0xFFFF) != Le16(h.data())) {
        err = damaged;
        return false;
      }
      if (flags & kSplit) {
        err = std::string(kNotReadHere);
        return false;
      }
      if (members_.size() == kMaxMembers) {
        err = "damaged archive (too many members)";
        return false;
      }
      const unsigned char* f = h.data() + kBase;
      uint64_t packed = Le32(f), length = Le32(f + 4);
      std::size_t name_at = kFile, name_size = Le16(f + 19);
      if (flags & kLarge) {
        if (size < kFile + 8) {
          err = damaged;
          return false;
        }
        packed |= uint64_t{Le32(h.data() + kFile)} << 32;
        length |= uint64_t{Le32(h.data() + kFile + 4)} << 32;
        name_at += 8;
      }
      if (name_at + name_size > size) {
        err = damaged;
        return false;
      }
      Member m;
      const char* name = reinterpret_cast<const char*>(h.data() + name_at);
      m.name.assign(name,
                    (flags & kUnicode) ? strnlen(name, name_size) : name_size);
      m.length = length;
      m.packed = packed;
      m.method = MethodName(f[18], f[17]);
      m.mtime = DosStamp(Le16(f + 15), Le16(f + 13));
      m.kind = KindOf(flags, f[8], Le32(f + 21));
      m.encrypted = (flags & kEncrypted) != 0;
      m.index = members_.size();
      entries_.push_back({Le32(f + 9), f[17], (flags & kSolid) != 0});
      members_.push_back(std::move(m));
      data = packed;
    } else if (flags & kHasData) {
      if (got < kBase + 4) {
        err = damaged;
        return false;
      }
      data = Le32(base + kBase);
    }
    uint64_t end = pos + size;
    // A member or block whose data runs past the end of the file is damage,
    // not the end of the archive.
    if (end > bytes_->size || data > bytes_->size - end) {
      err = "damaged archive (a member runs past the end)";
      return false;
    }
    pos = end + data;
  }
  return true;
}

// A vint at p[at..n); false when it runs past n or past 64 bits.
bool Vint(const unsigned char* p, std::size_t n, std::size_t& at, uint64_t& v) {
  v = 0;
  for (unsigned shift = 0; at < n && shift < 64; shift += 7) {
    unsigned char b = p[at++];
    v |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

bool RarEngine::Scan5(std::string& err) {
  const std::string damaged = "damaged archive (truncated or bad header)";
  constexpr std::size_t kMaxHeader = std::size_t{2} << 20;
  rar5_ = true;
  std::vector<unsigned char> h;
  for (uint64_t pos = 8;;) {
    unsigned char lead[4 + 3];
    std::size_t got = bytes_->ReadAt(pos, lead, sizeof lead);
    if (got == 0) break;  // no end block: the archive ends here all the same
    std::size_t at = 4;
    uint64_t size = 0;
    if (got < 5 || !Vint(lead, got, at, size) || size == 0 ||
        size > kMaxHeader) {
      err = damaged;
      return false;
    }
    std::size_t whole = at + static_cast<std::size_t>(size);
    h.resize(whole);
    if (bytes_->ReadAt(pos, h.data(), whole) != whole ||
        ::crc32(0L, h.data() + 4, static_cast<uInt>(whole - 4)) !=
            Le32(h.data())) {
      err = damaged;
      return false;
    }
    const unsigned char* p = h.data();
    uint64_t type = 0, flags = 0, extra = 0, data = 0;
    if (!Vint(p, whole, at, type) || !Vint(p, whole, at, flags) ||
        ((flags & 1) && !Vint(p, whole, at, extra)) ||
        ((flags & 2) && !Vint(p, whole, at, data)) || extra > whole - at) {
      err = damaged;
      return false;
    }
    if (type == 4 || (flags & 0x18)) {  // encrypted headers, volumes
      err = std::string(kNotReadHere);
      return false;
    }
    if (type == 5) break;
    std::size_t extra_at = whole - static_cast<std::size_t>(extra);
    if (type == 1) {
      uint64_t main = 0;
      if (!Vint(p, extra_at, at, main)) {
        err = damaged;
        return false;
      }
      if (main & 1) {
        err = std::string(kNotReadHere);
        return false;
      }
      solid_ = (main & 4) != 0;
    } else if (type == 2) {
      uint64_t fflags = 0, length = 0, attr = 0, comp = 0, host = 0,
               name_size = 0;
      uint32_t mtime = 0, crc = 0;
      bool ok = Vint(p, extra_at, at, fflags) &&
                Vint(p, extra_at, at, length) && Vint(p, extra_at, at, attr);
      if (ok && (fflags & 2)) {
        ok = at + 4 <= extra_at;
        if (ok) {
          mtime = Le32(p + at);
          at += 4;
        }
      }
      if (ok && (fflags & 4)) {
        ok = at + 4 <= extra_at;
        if (ok) {
          crc = Le32(p + at);
          at += 4;
        }
      }
      ok = ok && Vint(p, extra_at, at, comp) && Vint(p, extra_at, at, host) &&
           Vint(p, extra_at, at, name_size) && name_size <= extra_at - at;
      if (!ok) {
        err = damaged;
        return false;
      }
      if (members_.size() == kMaxMembers) {
        err = "damaged archive (too many members)";
        return false;
      }
      Member m;
      m.name.assign(reinterpret_cast<const char*>(p + at),
                    static_cast<std::size_t>(name_size));
      m.length = length;
      m.packed = data;
      m.method = MethodName(0x30 + ((comp >> 7) & 7), 50);
      if (fflags & 2) m.mtime = mtime;
      m.kind = (fflags & 1)
                   ? Kind::Directory
                   : KindOf(0, host == 1 ? 3 : 0, static_cast<uint32_t>(attr));
      // The extra area's records: size, type, data; type 1 is encryption.
      for (std::size_t r = extra_at; r < whole;) {
        uint64_t rsize = 0, rtype = 0;
        std::size_t start = r;
        if (!Vint(p, whole, r, rsize) || rsize > whole - r) break;
        std::size_t next = r + static_cast<std::size_t>(rsize);
        if (Vint(p, next, r, rtype) && rtype == 1) m.encrypted = true;
        r = next > start ? next : whole;
      }
      m.index = members_.size();
      entries_.push_back({crc, 50, (comp & 0x40) != 0});
      members_.push_back(std::move(m));
    }
    uint64_t end = pos + whole;
    if (end > bytes_->size || data > bytes_->size - end) {
      err = "damaged archive (a member runs past the end)";
      return false;
    }
    pos = end + data;
  }
  return true;
}

bool RarEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  if (m.index >= entries_.size()) {
    err = "no such member";
    return false;
  }
  const Entry& e = entries_[m.index];
  if (path_.empty()) {
    err = m.name + ": not read here from memory";
    return false;
  }
  if (rar5_) return ExtractWithLibarchive(path_, ReadAs::Rar5, m, sink, err);
  if (!solid_ && !e.solid && e.version >= 29) {
    // libarchive checks the CRC itself as it reads the member to its end.
    return ExtractWithLibarchive(path_, ReadAs::Rar, m, sink, err);
  }
  return ExtractWithUnar(path_, m, {StoredCheck::kCrc32, e.crc}, sink, err);
}

}  // namespace

namespace {

// The engine over `b`, or nullptr with kNotReadHere or another reason in
// `err`; `rar5` tells which format it is.
std::unique_ptr<Engine> ScanRar(std::unique_ptr<Bytes> b,
                                const std::string& path, bool& rar5,
                                std::string& err) {
  unsigned char mark[8];
  rar5 = b->ReadAt(0, mark, sizeof mark) == sizeof mark &&
         std::memcmp(mark, "Rar!\x1A\x07\x01\x00", sizeof mark) == 0;
  auto e = std::make_unique<RarEngine>(std::move(b), path);
  if (rar5 ? e->Scan5(err) : e->Scan(err)) return e;
  return nullptr;
}

}  // namespace

std::unique_ptr<Engine> OpenRarBuffer(const void* data, std::size_t size,
                                      std::string& err) {
  bool rar5 = false;
  return ScanRar(MemoryBytesOf(data, size), std::string(), rar5, err);
}

std::unique_ptr<Engine> OpenRar(const std::string& path, std::string& err) {
  std::unique_ptr<Bytes> b = OpenFileBytes(path, err);
  if (!b) return nullptr;
  bool rar5 = false;
  if (std::unique_ptr<Engine> e = ScanRar(std::move(b), path, rar5, err))
    return e;
  if (err != kNotReadHere) return nullptr;
  return rar5 ? OpenRar5(path, err) : OpenUnar(path, err);
}

}  // namespace arc
