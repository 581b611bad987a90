// RAR 1.5 to 4, listed here from the archive's block headers; the members
// come out through libarchive (RAR 2.9 and later, not solid: what
// libarchive decodes) or through one `unar -o -` (solid archives and the
// formats of RAR 1.5 and 2.x). RAR 5 archives go to libarchive whole, and
// what this reader does not take (volumes, encrypted headers) to unar whole.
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
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>

#include "archive_bytes.h"
#include "engine.h"

namespace arc {
namespace {

constexpr std::size_t kMark = 7;
constexpr std::size_t kBase = 7;   // CRC, type, flags, size
constexpr std::size_t kFile = 32;  // a file header up to the name
constexpr std::size_t kMaxMembers = std::size_t{1} << 16;

constexpr unsigned kMainSolid = 0x0008, kMainVolume = 0x0001,
                   kMainLocked = 0x0080;
constexpr unsigned kSplit = 0x0003, kEncrypted = 0x0004, kDirMask = 0x00E0,
                   kLarge = 0x0100, kUnicode = 0x0200, kHasData = 0x8000;

std::string MethodName(unsigned method, unsigned version) {
  static const char* const kNames[] = {"Stored", "Fastest", "Fast",
                                       "Normal", "Good",    "Best"};
  std::string name = method >= 0x30 && method <= 0x35
                         ? kNames[method - 0x30]
                         : "M" + std::to_string(method);
  if (version < 20) return name + " v1.5";
  if (version < 29) return name + " v2.0";
  return name + " v2.9";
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
  // Walks the blocks; false with the reason (or kNotReadHere) otherwise.
  bool Scan(std::string& err);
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
  };
  std::unique_ptr<Bytes> bytes_;
  std::string path_;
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
      entries_.push_back({Le32(f + 9), f[17]});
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

bool RarEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  if (m.index >= entries_.size()) {
    err = "no such member";
    return false;
  }
  const Entry& e = entries_[m.index];
  if (!solid_ && e.version >= 29) {
    // libarchive checks the CRC itself as it reads the member to its end.
    return ExtractWithLibarchive(path_, ReadAs::Rar, m, sink, err);
  }
  return ExtractWithUnar(path_, m, {StoredCheck::kCrc32, e.crc}, sink, err);
}

}  // namespace

std::unique_ptr<Engine> OpenRar(const std::string& path, std::string& err) {
  std::unique_ptr<Bytes> b = OpenFileBytes(path, err);
  if (!b) return nullptr;
  unsigned char mark[8];
  if (b->ReadAt(0, mark, sizeof mark) == sizeof mark &&
      std::memcmp(mark, "Rar!\x1A\x07\x01\x00", sizeof mark) == 0)
    return OpenRar5(path, err);
  auto e = std::make_unique<RarEngine>(std::move(b), path);
  if (e->Scan(err)) return e;
  if (err != kNotReadHere) return nullptr;
  return OpenUnar(path, err);
}

}  // namespace arc
