// ZOO, read here: the directory chain, and the three methods of zoo 1 and 2.
//
// The archive header (42 bytes) holds at 20 the tag 0xFDC4A7DC and at 24 the
// position of the first directory entry. Each entry (little-endian):
//    0 tag (4)          4 type (1: zoo 1, 2: zoo 2)   5 method (1)
//    6 next entry (4)  10 data position (4)  14 DOS date (2)  16 DOS time (2)
//   18 CRC-16 (2)      20 length (4)         24 packed size (4)
//   28 versions (2)    30 deleted (1)        31 structure (1)
//   32 comment (4)     36 comment size (2)   38 name[13] (NUL-ended)
// and, for type 2: 51 size of the variable part (2), 53 time zone (1),
// 54 entry CRC (2), then the variable part: long-name length, directory
// length, the long name, the directory, then the system and attributes.
// The entry whose next is 0 ends the chain. Methods: 0 stored, 1 LZW (see
// UnLzw), 2 -lh5- (through lhasa's decoder). Deleted entries are listed as
// any other, as unar lists them.

#include <lha_decoder.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive_bytes.h"
#include "engine.h"
#include "header_fields.h"
#include "member_out.h"
#include "scanned_archive.h"

namespace arc {
namespace {

constexpr uint32_t kTag = 0xFDC4A7DC;
constexpr std::size_t kArchiveHeader = 42;
constexpr std::size_t kEntryV1 = 51;
constexpr std::size_t kEntryV2 = 56;
constexpr std::size_t kNameField = 13;
constexpr std::size_t kMaxMembers = 65536;

// --- LZW (method 1) ----------------------------------------------------------
// zoo's own LZW: codes low bit first in one unbroken stream, 9 bits wide at
// the start and one wider each time the table reaches the width, up to 13;
// 256 clears the table, 257 ends the data, new strings start at 258.
template <class Out>
bool UnLzw(ByteReader& in, Out& out) {
  constexpr unsigned kClear = 256, kEnd = 257, kFirst = 258, kMaxBits = 13;
  constexpr unsigned kCodes = 1u << kMaxBits;
  std::vector<uint16_t> prefix(kCodes, 0);
  std::vector<uint8_t> suffix(kCodes, 0);
  uint8_t stack[kCodes + 1];
  unsigned bits = 9, max_code = 512, free_code = kFirst;
  uint32_t acc = 0;
  unsigned have = 0;
  auto next_code = [&]() -> long {
    while (have < bits) {
      int b = in.Next();
      if (b < 0) return -1;
      acc |= uint32_t(b) << have;
      have += 8;
    }
    long code = static_cast<long>(acc & ((1u << bits) - 1));
    acc >>= bits;
    have -= bits;
    return code;
  };
  long old = -1;  // no string yet: the next code must be a byte
  uint8_t fin = 0;
  for (long c; (c = next_code()) >= 0;) {
    if (c == kEnd) return true;
    if (c == kClear) {
      bits = 9;
      max_code = 512;
      free_code = kFirst;
      old = -1;
      continue;
    }
    if (old < 0) {
      if (c > 255) return false;
      fin = static_cast<uint8_t>(c);
      old = c;
      if (!out.Put(fin)) return true;
      continue;
    }
    unsigned code = static_cast<unsigned>(c);
    std::size_t sp = 0;
    if (code >= free_code) {
      if (code > free_code) return false;
      stack[sp++] = fin;
      code = static_cast<unsigned>(old);
    }
    while (code > 255) {
      if (sp >= kCodes) return false;
      stack[sp++] = suffix[code];
      code = prefix[code];
    }
    fin = static_cast<uint8_t>(code);
    if (!out.Put(fin)) return true;
    while (sp > 0)
      if (!out.Put(stack[--sp])) return true;
    if (free_code < kCodes) {
      prefix[free_code] = static_cast<uint16_t>(old);
      suffix[free_code] = fin;
      ++free_code;
      if (free_code >= max_code && bits < kMaxBits) {
        ++bits;
        max_code <<= 1;
      }
    }
    old = c;
  }
  return true;  // the end code is missing: length and CRC decide
}

// --- -lh5- (method 2) --------------------------------------------------------
struct LhaFeed {
  ByteReader* in;
};

std::size_t FeedLha(void* buf, std::size_t n, void* data) {
  auto* f = static_cast<LhaFeed*>(data);
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  for (int b; got < n && (b = f->in->Next()) >= 0;)
    p[got++] = static_cast<unsigned char>(b);
  return got;
}

bool UnLh5(ByteReader& in, uint64_t length, MemberOut& out) {
  static char kName[] = "-lh5-";
  LHADecoderType* type = lha_decoder_for_name(kName);
  if (!type) return false;
  LhaFeed feed{&in};
  std::size_t goal =
      static_cast<std::size_t>(std::min<uint64_t>(length, kMemberLimit + 1));
  LHADecoder* dec = lha_decoder_new(type, FeedLha, &feed, goal);
  if (!dec) return false;
  uint8_t buf[16 * 1024];
  bool more = true;
  while (more) {
    std::size_t got = lha_decoder_read(dec, buf, sizeof buf);
    if (got == 0) break;
    for (std::size_t i = 0; i < got && more; ++i) more = out.Put(buf[i]);
  }
  lha_decoder_free(dec);
  return true;
}

class ZooEngine : public ScannedArchive {
 public:
  using ScannedArchive::ScannedArchive;
  // Walks the chain; false with the reason (or kNotReadHere) otherwise.
  bool Scan(std::string& err);
  bool Extract(const Member& m, Sink& sink, std::string& err) override;
};

const char* const kDamaged = "damaged archive (truncated or bad header)";

bool ZooEngine::Scan(std::string& err) {
  unsigned char a[kArchiveHeader];
  if (bytes_->ReadAt(0, a, sizeof a) != sizeof a || Le32(a + 20) != kTag) {
    err = "not a ZOO archive";
    return false;
  }
  uint64_t pos = Le32(a + 24);
  bool foreign = false;
  for (;;) {
    unsigned char h[kEntryV2];
    std::size_t got = bytes_->ReadAt(pos, h, sizeof h);
    if (got < kEntryV1 || Le32(h) != kTag) {
      err = kDamaged;
      return false;
    }
    uint64_t next = Le32(h + 6);
    if (next == 0) break;
    // Entries follow one another through the file: a chain that turns back
    // would never end.
    if (next <= pos) {
      err = "damaged archive (a directory entry points back)";
      return false;
    }
    if (entries_.size() == kMaxMembers) {
      err = "damaged archive (too many members)";
      return false;
    }
    PackedEntry e;
    e.method = h[5];
    e.data_pos = Le32(h + 10);
    e.crc = Le16(h + 18);
    e.length = Le32(h + 20);
    e.packed = Le32(h + 24);
    if (e.data_pos > bytes_->size || e.packed > bytes_->size - e.data_pos) {
      err = kDamaged;
      return false;
    }
    if (e.method > 2) foreign = true;
    const char* short_name = reinterpret_cast<const char*>(h + 38);
    std::string name(short_name, strnlen(short_name, kNameField));
    std::string dir;
    if (h[4] == 2) {
      if (got < kEntryV2) {
        err = kDamaged;
        return false;
      }
      std::size_t var = Le16(h + 51);
      if (var >= 2) {
        std::vector<unsigned char> v(var);
        if (bytes_->ReadAt(pos + kEntryV2, v.data(), var) != var ||
            std::size_t{2} + v[0] + v[1] > var) {
          err = kDamaged;
          return false;
        }
        const char* p = reinterpret_cast<const char*>(v.data() + 2);
        if (v[0] > 0) name.assign(p, strnlen(p, v[0]));
        if (v[1] > 0) dir.assign(p + v[0], strnlen(p + v[0], v[1]));
      }
    }
    Member m;
    m.name = dir.empty() ? name : dir.append("/").append(name);
    m.length = e.length;
    m.packed = e.packed;
    // As unar names them, for the layouts that show a method.
    m.method = e.method == 0 ? "None" : e.method == 1 ? "LZW" : "LZH";
    m.mtime = DosStamp(Le16(h + 14), Le16(h + 16));
    m.index = entries_.size();
    entries_.push_back(e);
    members_.push_back(std::move(m));
    pos = next;
  }
  if (foreign) {
    err = std::string(kNotReadHere);
    return false;
  }
  return true;
}

bool ZooEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  if (m.index >= entries_.size()) {
    err = "no such member";
    return false;
  }
  const PackedEntry& e = entries_[m.index];
  ByteReader in(*bytes_, e.data_pos, e.data_pos + e.packed);
  MemberOut out(sink, e.length);
  bool sound = true;
  if (e.method == 0) {
    for (int b; (b = in.Next()) >= 0;)
      if (!out.Put(static_cast<unsigned char>(b))) break;
  } else if (e.method == 1) {
    sound = UnLzw(in, out);
  } else {
    sound = UnLh5(in, e.length, out);
  }
  return MemberDone(out, in, sound, e.crc, m.name, err);
}

}  // namespace

std::unique_ptr<Engine> OpenZooFile(const std::string& path, std::string& err) {
  return OpenZooBytes(OpenFileBytes(path, err), err);
}

std::unique_ptr<Engine> OpenZooBytes(std::unique_ptr<Bytes> bytes,
                                     std::string& err) {
  return ScannedEngine<ZooEngine>(std::move(bytes), err);
}

std::unique_ptr<Engine> OpenZooBuffer(const void* data, std::size_t size,
                                      std::string& err) {
  return ScannedEngine<ZooEngine>(MemoryBytesOf(data, size), err);
}

}  // namespace arc
