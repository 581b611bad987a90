// ARC, read here: the headers, and the methods of ARC 5 and 6 and of the
// programs that wrote the same format (PKPAK, PAK for its first nine).
//
// An archive is a run of headers, each followed by its member's packed data:
//   0x1A, method, name[13] (NUL-ended), packed size (4), DOS date (2),
//   DOS time (2), CRC-16 (2), length (4; missing for method 1)
// all little-endian, and ends with 0x1A 0x00. The methods:
//   1, 2  stored (1 with the short header of ARC 1)
//   3     packed: run-length coded with 0x90 (see Unpack90)
//   4     squeezed: packed, then Huffman coded (SQ's tree)
//   5     crunched: 12-bit LZW whose codes are placed by a hash, no packing
//   6     as 5 after packing
//   7     as 6 with the faster hash of ARC 5.x
//   8     crunched: packed, then LZW of 9 to 12 bits as Unix compress 3
//         writes it, behind a byte giving the width (12)
//   9     squashed: the same LZW up to 13 bits, without packing or width byte
// PAK's crushed (10) and distilled (11) members are listed here and
// extracted by unar, one start for the member, checked against the CRC read
// here. Any other header type (ARC 6's information records and directories)
// is unar's: the open says so with kNotReadHere, and the caller hands the
// whole archive over.

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive_bytes.h"
#include "engine.h"
#include "header_fields.h"
#include "member_out.h"
#include "scanned_archive.h"
#include "unpack90.h"

namespace arc {
namespace {

constexpr unsigned char kMark = 0x1A;
constexpr std::size_t kNameField = 13;
constexpr std::size_t kShortHeader = 25;  // method 1: no length field
constexpr std::size_t kHeader = 29;
constexpr std::size_t kMaxMembers = 65536;

// The methods' names as unar gives them, which the layouts that show a
// method print.
const char* MethodName(int m) {
  static const char* const kNames[] = {
      "",         "None (old)",      "None",
      "Packed",   "Squeezed",        "Crunched (no packing)",
      "Crunched", "Crunched (fast)", "Crunched (LZW)",
      "Squashed", "Crushed",         "Distilled"};
  return m >= 1 && m <= 11 ? kNames[m] : "";
}

// --- Squeezed ----------------------------------------------------------------
// A count of nodes, then each node's two children (little-endian, signed):
// a child below 0 is the leaf of value -(child+1), 256 marking the end.
// The bits come low bit first.
template <class Out>
bool Unsqueeze(ByteReader& in, Out& out) {
  constexpr int kValues = 257, kEnd = 256;
  int lo = in.Next(), hi = in.Next();
  if (hi < 0) return false;
  int nodes = lo | hi << 8;
  if (nodes >= kValues) return false;
  int16_t child[kValues][2];
  child[0][0] = child[0][1] = -(kEnd + 1);
  for (int i = 0; i < nodes; ++i)
    for (int side = 0; side < 2; ++side) {
      int a = in.Next(), b = in.Next();
      if (b < 0) return false;
      int v = static_cast<int16_t>(a | b << 8);
      if (v < -kValues || v >= nodes) return false;
      child[i][side] = static_cast<int16_t>(v);
    }
  int node = 0;
  for (int b; (b = in.Next()) >= 0;)
    for (int k = 0; k < 8; ++k, b >>= 1) {
      node = child[node][b & 1];
      if (node >= 0) continue;
      int v = -(node + 1);
      if (v == kEnd || !out.Put(static_cast<unsigned char>(v))) return true;
      node = 0;
    }
  return true;  // ARC ends at the data's end as well as at the end leaf
}

// --- Crunched with a hashed table (methods 5 to 7) ---------------------------
// The table's 4096 slots are filled in the order the strings are met; where a
// string goes is given by a hash of its prefix code and last byte, with
// collisions chained and moved 101 slots on. The decoder must place every
// string where the packer did, so the hash, its 16-bit sums and its chains
// follow ARC exactly.
class HashedTable {
 public:
  static constexpr unsigned kSize = 4096;
  static constexpr uint16_t kNoPred = 0xFFFF;

  explicit HashedTable(bool new_hash) : new_hash_(new_hash) {
    for (unsigned c = 0; c < 256; ++c) Add(kNoPred, static_cast<uint8_t>(c));
  }
  void Add(unsigned pred, uint8_t foll) {
    Slot& s = slot_[Place(pred, foll)];
    s.used = true;
    s.next = 0;
    s.pred = static_cast<uint16_t>(pred);
    s.foll = foll;
  }
  bool Used(unsigned code) const { return slot_[code].used; }
  uint16_t Pred(unsigned code) const { return slot_[code].pred; }
  uint8_t Foll(unsigned code) const { return slot_[code].foll; }

 private:
  struct Slot {
    bool used = false;
    uint16_t next = 0, pred = 0;
    uint8_t foll = 0;
  };
  unsigned Hash(unsigned pred, unsigned foll) const {
    unsigned key = (pred + foll) & 0xFFFF;
    if (new_hash_) return (key * 15073u) & 0x0FFF;
    // The middle twelve bits of the square.
    uint32_t k = (key | 0x0800) & 0xFFFF;
    return ((k * k) >> 6) & 0x0FFF;
  }
  unsigned Place(unsigned pred, unsigned foll) {
    unsigned at = Hash(pred, foll);
    if (!slot_[at].used) return at;
    // To the chain's last slot (a chain holds at most every slot), then on
    // from 101 past it to the first free one: there always is one, as
    // decoding stops adding when the table is full.
    for (unsigned n = 0; slot_[at].next != 0 && n < kSize; ++n)
      at = slot_[at].next;
    unsigned free = (at + 101) & 0x0FFF;
    while (slot_[free].used) free = (free + 1) & 0x0FFF;
    slot_[at].next = static_cast<uint16_t>(free);
    return free;
  }

  bool new_hash_;
  Slot slot_[kSize];
};

// Twelve-bit codes, high bits first: two codes in three bytes.
class Codes12 {
 public:
  explicit Codes12(ByteReader& in) : in_(in) {}
  int Next() {
    if (half_) {
      half_ = false;
      int b = in_.Next();
      return b < 0 ? -1 : (rest_ << 8 | b);
    }
    int a = in_.Next(), b = in_.Next();
    if (b < 0) return -1;
    rest_ = b & 0x0F;
    half_ = true;
    return a << 4 | b >> 4;
  }

 private:
  ByteReader& in_;
  int rest_ = 0;
  bool half_ = false;
};

template <class Out>
bool UncrunchHashed(ByteReader& in, Out& out, bool new_hash) {
  auto table = std::make_unique<HashedTable>(new_hash);
  Codes12 codes(in);
  int old = codes.Next();
  if (old < 0) return true;  // an empty member
  if (!table->Used(static_cast<unsigned>(old))) return false;
  uint8_t fin = table->Foll(static_cast<unsigned>(old));
  if (!out.Put(fin)) return true;
  unsigned left = HashedTable::kSize - 256;  // strings the table takes
  uint8_t stack[HashedTable::kSize + 1];
  for (int in_code; (in_code = codes.Next()) >= 0;) {
    unsigned code = static_cast<unsigned>(in_code);
    std::size_t sp = 0;
    if (!table->Used(code)) {  // the string being defined: old's and its head
      stack[sp++] = fin;
      code = static_cast<unsigned>(old);
    }
    while (table->Pred(code) != HashedTable::kNoPred) {
      if (sp == HashedTable::kSize) return false;
      stack[sp++] = table->Foll(code);
      code = table->Pred(code);
    }
    fin = table->Foll(code);
    if (!out.Put(fin)) return true;
    while (sp > 0)
      if (!out.Put(stack[--sp])) return true;
    if (left > 0) {
      table->Add(static_cast<unsigned>(old), fin);
      --left;
    }
    old = in_code;
  }
  return true;
}

// --- Crunched and squashed (methods 8 and 9) ---------------------------------
// Unix compress 3's LZW: codes low bit first, 9 bits wide at the start and
// one wider each time the table passes the width; code 256 clears it. As
// compress reads codes a width's worth of bytes (eight codes) at a time and
// throws the rest of such a group away when the width changes or the table
// is cleared, the packer skips the same bits.
template <class Out>
bool UncompressLzw(ByteReader& in, Out& out, unsigned max_bits) {
  constexpr unsigned kInitBits = 9, kClear = 256, kFirst = 257;
  const unsigned max_max = 1u << max_bits;
  std::vector<uint16_t> prefix(max_max, 0);
  std::vector<uint8_t> suffix(max_max, 0);
  std::vector<uint8_t> stack(max_max + 1);
  for (unsigned c = 0; c < 256; ++c) suffix[c] = static_cast<uint8_t>(c);
  unsigned bits = kInitBits, max_code = (1u << bits) - 1, free_ent = kFirst;
  bool clear = false;
  unsigned char group[16 + 3] = {};
  unsigned offset = 0, size = 0;  // in bits
  auto next_code = [&]() -> long {
    if (clear || offset >= size || free_ent > max_code) {
      if (free_ent > max_code) {
        ++bits;
        max_code = bits == max_bits ? max_max : (1u << bits) - 1;
      }
      if (clear) {
        bits = kInitBits;
        max_code = (1u << bits) - 1;
        clear = false;
      }
      unsigned got = 0;
      for (int b; got < bits && (b = in.Next()) >= 0; ++got)
        group[got] = static_cast<unsigned char>(b);
      if (got == 0) return -1;
      std::fill(group + got, group + sizeof group, 0);
      if (got * 8 < bits) return -1;
      offset = 0;
      size = got * 8 - (bits - 1);
    }
    unsigned at = offset >> 3;
    uint32_t w = uint32_t{group[at]} | uint32_t{group[at + 1]} << 8 |
                 uint32_t{group[at + 2]} << 16;
    long code = static_cast<long>((w >> (offset & 7)) & ((1u << bits) - 1));
    offset += bits;
    return code;
  };

  long old = next_code();
  if (old < 0) return true;
  if (old >= 256) return false;
  uint8_t fin = static_cast<uint8_t>(old);
  if (!out.Put(fin)) return true;
  for (long c; (c = next_code()) >= 0;) {
    if (c == kClear) {
      std::fill(prefix.begin(), prefix.begin() + 256, 0);
      clear = true;
      free_ent = kFirst - 1;
      if ((c = next_code()) < 0) break;
    }
    unsigned code = static_cast<unsigned>(c);
    if (code > free_ent) return false;
    std::size_t sp = 0;
    if (code == free_ent) {
      stack[sp++] = fin;
      code = static_cast<unsigned>(old);
    }
    while (code >= 256) {
      if (sp >= max_max) return false;
      stack[sp++] = suffix[code];
      code = prefix[code];
    }
    fin = suffix[code];
    if (!out.Put(fin)) return true;
    while (sp > 0)
      if (!out.Put(stack[--sp])) return true;
    if (free_ent < max_max) {
      prefix[free_ent] = static_cast<uint16_t>(old);
      suffix[free_ent] = fin;
      ++free_ent;
    }
    old = c;
  }
  return true;
}

template <class Out>
bool Copy(ByteReader& in, Out& out) {
  for (int b; (b = in.Next()) >= 0;)
    if (!out.Put(static_cast<unsigned char>(b))) break;
  return true;
}

template <class Out>
bool Decode(int method, ByteReader& in, Out& out) {
  switch (method) {
    case 1:
    case 2:
    case 3:
      return Copy(in, out);
    case 4:
      return Unsqueeze(in, out);
    case 5:
    case 6:
      return UncrunchHashed(in, out, false);
    case 7:
      return UncrunchHashed(in, out, true);
    case 8: {
      int width = in.Next();
      return width == 12 && UncompressLzw(in, out, 12);
    }
    case 9:
      return UncompressLzw(in, out, 13);
    default:
      return false;
  }
}

bool Packed(int method) {
  return method == 3 || method == 4 || (method >= 6 && method <= 8);
}

// PAK's methods, which unar decodes.
bool PakMethod(int method) { return method == 10 || method == 11; }

class ArcEngine : public ScannedArchive {
 public:
  using ScannedArchive::ScannedArchive;
  // Walks the headers; false with the reason (or kNotReadHere) otherwise.
  bool Scan(std::string& err);
  bool Extract(const Member& m, Sink& sink, std::string& err) override;
  // The archive's file, for unar; empty for an archive in memory.
  std::string path;
};

bool ArcEngine::Scan(std::string& err) {
  uint64_t pos = 0;
  for (;;) {
    unsigned char h[kHeader];
    std::size_t got = bytes_->ReadAt(pos, h, sizeof h);
    if (got == 0 && pos > 0) break;  // the end mark is missing: ARC reads on
    if (got < 2 || h[0] != kMark) {
      err = pos == 0 ? "not an ARC archive"
                     : "damaged archive (truncated or bad header)";
      return false;
    }
    int method = h[1];
    if (method == 0) break;
    if (method > 9 && !PakMethod(method)) {
      err = std::string(kNotReadHere);
      return false;
    }
    std::size_t header = method == 1 ? kShortHeader : kHeader;
    if (got < header) {
      err = "damaged archive (truncated or bad header)";
      return false;
    }
    if (entries_.size() == kMaxMembers) {
      err = "damaged archive (too many members)";
      return false;
    }
    PackedEntry e;
    e.method = method;
    e.packed = Le32(h + 15);
    e.crc = Le16(h + 23);
    e.length = method == 1 ? e.packed : Le32(h + 25);
    e.data_pos = pos + header;
    if (e.packed > bytes_->size - std::min(bytes_->size, e.data_pos)) {
      err = "damaged archive (truncated or bad header)";
      return false;
    }
    Member m;
    const char* name = reinterpret_cast<const char*>(h + 2);
    m.name.assign(name, strnlen(name, kNameField));
    m.length = e.length;
    m.packed = e.packed;
    m.method = MethodName(method);
    m.mtime = DosStamp(Le16(h + 19), Le16(h + 21));
    m.index = entries_.size();
    entries_.push_back(e);
    members_.push_back(std::move(m));
    pos = e.data_pos + e.packed;
  }
  return true;
}

bool ArcEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  if (m.index >= entries_.size()) {
    err = "no such member";
    return false;
  }
  const PackedEntry& e = entries_[m.index];
  if (PakMethod(e.method)) {
    if (path.empty()) {
      err = m.name + ": method " + MethodName(e.method) + " not read here";
      return false;
    }
    return ExtractWithUnar(path, m, {StoredCheck::kCrc16, e.crc}, sink, err);
  }
  ByteReader in(*bytes_, e.data_pos, e.data_pos + e.packed);
  MemberOut out(sink, e.length);
  bool sound;
  if (Packed(e.method)) {
    Unpack90<MemberOut> unpack(out);
    sound = Decode(e.method, in, unpack);
  } else {
    sound = Decode(e.method, in, out);
  }
  return MemberDone(out, in, sound, e.crc, m.name, err);
}

}  // namespace

std::unique_ptr<Engine> OpenArcFile(const std::string& path, std::string& err) {
  return OpenArcBytes(OpenFileBytes(path, err), path, err);
}

std::unique_ptr<Engine> OpenArcBytes(std::unique_ptr<Bytes> b,
                                     const std::string& path,
                                     std::string& err) {
  if (!b) return nullptr;
  auto e = std::make_unique<ArcEngine>(std::move(b));
  e->path = path;
  if (!e->Scan(err)) return nullptr;
  return e;
}

std::unique_ptr<Engine> OpenArcBuffer(const void* data, std::size_t size,
                                      std::string& err) {
  return ScannedEngine<ArcEngine>(MemoryBytesOf(data, size), err);
}

}  // namespace arc
