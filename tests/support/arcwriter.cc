#include "support/arcwriter.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Set16(std::string& out, std::size_t at, uint32_t v) {
  out[at] = char(v & 0xFF);
  out[at + 1] = char((v >> 8) & 0xFF);
}

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path);
}

// Splits "A\\B/C.TXT" into its directories {"A", "B"} and the file name.
struct SplitName {
  std::vector<std::string> dirs;
  std::string file;
};

SplitName Split(const std::string& name) {
  SplitName s;
  std::string part;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) s.dirs.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  s.file = part;
  if (s.file.empty())
    throw std::runtime_error("member without a file name: " + name);
  return s;
}

std::string Join(const std::vector<std::string>& parts,
                 const std::string& sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

uint32_t Size32(const std::string& data) {
  if (data.size() > 0xFFFFFFFFu) throw std::runtime_error("member too large");
  return uint32_t(data.size());
}

// One member's header, levels 0 and 1. The two leading bytes (header size
// and checksum) are filled in last.
std::string LzhHeader(const Member& m, int level) {
  SplitName s = Split(m.name);
  std::string name = level == 0 ? Join(s.dirs, "\\") : "";
  if (level == 0 && !name.empty()) name += '\\';
  name += s.file;
  if (name.size() > 200)
    throw std::runtime_error("member name too long: " + m.name);

  // Level 1 extended headers: the directory (each part ended by 0xFF, as
  // LHA for DOS writes it) and the header CRC, each followed by the size
  // of the next one.
  std::string ext;
  if (level == 1) {
    if (!s.dirs.empty()) {
      std::string dir;
      for (const auto& d : s.dirs) dir += d + '\xFF';
      Put16(ext, uint32_t(1 + dir.size() + 2));  // size of this one
      ext += '\x02';
      ext += dir;
    }
    Put16(ext, 5);
    ext += '\x00';
    Put16(ext, 0);  // header CRC, set below
    Put16(ext, 0);  // no further header
  }
  // `ext` starts with the base header's "next header size" field.
  const std::size_t ext_body = ext.size() > 0 ? ext.size() - 2 : 0;

  std::string h(2, '\0');
  h += "-lh0-";
  Put32(h, uint32_t(ext_body) + Size32(m.data));  // packed size
  Put32(h, Size32(m.data));
  Put32(h, m.dos_time);
  h += '\x20';  // archive attribute
  h += char(level);
  h += char(name.size());
  h += name;
  Put16(h, Crc16(m.data));
  if (level == 1) {
    h += 'M';  // MS-DOS
    h += ext;
  }
  const std::size_t base = level == 0 ? 24 + name.size() : 27 + name.size();
  h[0] = char(base - 2);
  unsigned sum = 0;
  for (std::size_t i = 2; i < base; ++i)
    sum += static_cast<unsigned char>(h[i]);
  h[1] = char(sum & 0xFF);
  if (level == 1) Set16(h, h.size() - 4, Crc16(h));
  return h;
}

// Fixed part of a zoo 2.x directory entry, up to and with its CRC.
constexpr std::size_t kZooEntrySize = 56;
constexpr uint32_t kZooTag = 0xFDC4A7DC;

bool IsShortName(const std::string& file) {
  const std::size_t dot = file.find('.');
  if (dot == std::string::npos) return file.size() <= 8;
  return dot <= 8 && file.size() - dot - 1 <= 3 &&
         file.find('.', dot + 1) == std::string::npos;
}

// An 8.3 form of a long file name, for the entry's short name field.
std::string ShortName(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  std::string out = file.substr(0, std::min(dot, std::size_t(8)));
  if (dot != std::string::npos) out += "." + file.substr(dot + 1, 3);
  return out;
}

// The variable part of an entry: long name and directory (lengths with
// their terminating NUL), system, attributes, version flag and number.
std::string ZooVarPart(const std::string& lfname, const std::string& dirname) {
  const std::size_t namlen = lfname.empty() ? 0 : lfname.size() + 1;
  const std::size_t dirlen = dirname.empty() ? 0 : dirname.size() + 1;
  if (namlen > 255 || dirlen > 255)
    throw std::runtime_error("zoo name too long");
  std::string var;
  var += char(namlen);
  var += char(dirlen);
  if (namlen) var += lfname + '\0';
  if (dirlen) var += dirname + '\0';
  Put16(var, 1);        // system: MS-DOS
  var.append(3, '\0');  // no file attributes
  var += '\0';          // no version flag
  Put16(var, 0);        // version number
  return var;
}

// A directory entry; without a member, the one that ends the chain.
std::string ZooDirEntry(const Member* m, const std::string& fname,
                        const std::string& var, uint32_t next, uint32_t offset,
                        int method, const std::string& packed) {
  std::string d;
  Put32(d, kZooTag);
  d += '\x02';  // entry type 2
  d += char(m ? method : 0);
  Put32(d, next);
  Put32(d, offset);
  if (m) {
    Put16(d, m->dos_time >> 16);
    Put16(d, m->dos_time & 0xFFFF);
    Put16(d, Crc16(m->data));
    Put32(d, Size32(m->data));
    Put32(d, Size32(packed));
    d += '\x01';  // version needed to extract: 1.0
    d += '\x00';
  } else {
    d.append(16, '\0');
  }
  d += '\x00';  // not deleted
  d += '\x00';  // structure
  Put32(d, 0);  // no comment
  Put16(d, 0);
  std::string f = fname;
  f.resize(13, '\0');
  d += f;
  Put16(d, uint32_t(var.size()));
  d += m ? '\x7F' : '\x00';  // time zone unknown
  Put16(d, 0);               // entry CRC, set below
  d += var;
  Set16(d, kZooEntrySize - 2, Crc16(d));
  return d;
}

// zoo's LZW. The decoder widens its codes once its table (which lags one
// code behind the packer's) reaches 512, 1024, 2048 and 4096 entries, so
// the j-th code after a clear is read with the width for 256 + j entries.
class ZooLzwPacker {
 public:
  std::string Pack(const std::string& data) {
    Emit(kClear);
    Reset();
    if (!data.empty()) {
      unsigned w = static_cast<unsigned char>(data[0]);
      for (std::size_t i = 1; i < data.size(); ++i) {
        unsigned c = static_cast<unsigned char>(data[i]);
        auto it = table_.find(w << 8 | c);
        if (it != table_.end()) {
          w = it->second;
          continue;
        }
        Emit(w);
        if (free_ < kCodes) {
          table_[w << 8 | c] = free_++;
        } else {
          Emit(kClear);
          Reset();
        }
        w = c;
      }
      Emit(w);
    }
    Emit(kEnd);
    if (have_ > 0) out_ += char(acc_ & 0xFF);
    return out_;
  }

 private:
  static constexpr unsigned kClear = 256, kEnd = 257, kFirst = 258,
                            kCodes = 8192;
  void Reset() {
    table_.clear();
    free_ = kFirst;
    emitted_ = 0;
  }
  void Emit(unsigned code) {
    ++emitted_;
    unsigned entries = 256 + emitted_, bits = 9;
    for (unsigned t = 512; t <= 4096 && entries >= t; t <<= 1) ++bits;
    acc_ |= uint64_t(code) << have_;
    have_ += bits;
    while (have_ >= 8) {
      out_ += char(acc_ & 0xFF);
      acc_ >>= 8;
      have_ -= 8;
    }
  }

  std::map<unsigned, unsigned> table_;
  unsigned free_ = kFirst, emitted_ = 0;
  uint64_t acc_ = 0;
  unsigned have_ = 0;
  std::string out_;
};

// ARC's run-length code: a run of three or more becomes the byte, 0x90 and
// the count; 0x90 itself is 0x90 0.
std::string Pack90(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size();) {
    char c = data[i];
    if (c == '\x90') {
      out += "\x90";
      out += '\0';
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < data.size() && data[i + run] == c && run < 255) ++run;
    if (run >= 3) {
      out += c;
      out += '\x90';
      out += char(run);
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

// ARC 5's crunching: LZW of 12-bit codes, written high bits first, whose
// codes are the table slots a hash of (prefix code, byte) gives; a taken
// slot sends the string to the end of that slot's chain and on from 101
// slots past it to a free one. The table starts with the 256 bytes (their
// prefix 0xFFFF) and takes 3840 strings more.
class HashedLzwPacker {
 public:
  explicit HashedLzwPacker(bool new_hash) : new_hash_(new_hash) {
    for (unsigned c = 0; c < 256; ++c) Add(kNoPred, c);
  }
  std::string Pack(const std::string& data) {
    if (data.empty()) return out_;
    unsigned w = Find(kNoPred, static_cast<unsigned char>(data[0]));
    for (std::size_t i = 1; i < data.size(); ++i) {
      unsigned c = static_cast<unsigned char>(data[i]);
      unsigned f = Find(w, c);
      if (f != kNone) {
        w = f;
        continue;
      }
      Emit(w);
      if (left_ > 0) {
        Add(w, c);
        --left_;
      }
      w = Find(kNoPred, c);
    }
    Emit(w);
    if (half_) out_ += char(rest_ << 4);
    return out_;
  }

 private:
  static constexpr unsigned kSize = 4096, kNoPred = 0xFFFF, kNone = ~0u;
  struct Slot {
    bool used = false;
    unsigned next = 0, pred = 0, foll = 0;
  };
  unsigned Hash(unsigned pred, unsigned foll) const {
    unsigned key = (pred + foll) & 0xFFFF;
    if (new_hash_) return (key * 15073u) & 0xFFF;
    uint32_t k = (key | 0x800) & 0xFFFF;
    return ((k * k) >> 6) & 0xFFF;
  }
  unsigned Find(unsigned pred, unsigned foll) const {
    unsigned at = Hash(pred, foll);
    for (unsigned n = 0; n <= kSize; ++n) {
      const Slot& s = slot_[at];
      if (!s.used) return kNone;
      if (s.pred == pred && s.foll == foll) return at;
      if (s.next == 0) return kNone;
      at = s.next;
    }
    return kNone;
  }
  void Add(unsigned pred, unsigned foll) {
    unsigned at = Hash(pred, foll);
    if (slot_[at].used) {
      while (slot_[at].next != 0) at = slot_[at].next;
      unsigned free = (at + 101) & 0xFFF;
      while (slot_[free].used) free = (free + 1) & 0xFFF;
      slot_[at].next = free;
      at = free;
    }
    slot_[at] = Slot{true, 0, pred, foll};
  }
  void Emit(unsigned code) {
    if (!half_) {
      out_ += char(code >> 4);
      rest_ = code & 0xF;
      half_ = true;
    } else {
      out_ += char(rest_ << 4 | code >> 8);
      out_ += char(code & 0xFF);
      half_ = false;
    }
  }

  bool new_hash_;
  Slot slot_[kSize];
  unsigned left_ = kSize - 256;
  std::string out_;
  unsigned rest_ = 0;
  bool half_ = false;
};

std::string PackArc(const std::string& data, int method) {
  switch (method) {
    case 1:
    case 2:
      return data;
    case 3:
      return Pack90(data);
    case 5:
      return std::make_unique<HashedLzwPacker>(false)->Pack(data);
    case 6:
      return std::make_unique<HashedLzwPacker>(false)->Pack(Pack90(data));
    case 7:
      return std::make_unique<HashedLzwPacker>(true)->Pack(Pack90(data));
    default:
      throw std::runtime_error("ARC method not written here");
  }
}

}  // namespace

uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

void WriteLzh(const std::string& path, const std::vector<Member>& members,
              int header_level) {
  if (header_level != 0 && header_level != 1)
    throw std::runtime_error("LZH header level must be 0 or 1");
  std::string out;
  for (const auto& m : members) {
    out += LzhHeader(m, header_level);
    out += m.data;
  }
  out += '\0';
  Save(path, out);
}

void WriteZoo(const std::string& path, const std::vector<Member>& members,
              int method, const std::vector<std::string>& packed_data) {
  if (method < 0 || method > 2)
    throw std::runtime_error("zoo method must be 0, 1 or 2");
  if (method == 2 && packed_data.size() != members.size())
    throw std::runtime_error("zoo -lh5- needs each member's packed data");
  constexpr uint32_t kStart = 42;
  std::string out = "ZOO 2.10 Archive.\x1a";
  out.resize(20, '\0');
  Put32(out, kZooTag);
  Put32(out, kStart);
  Put32(out, uint32_t(-int32_t(kStart)));
  out += '\x02';  // made for zoo 2.0
  out += '\x00';
  out += '\x01';  // header type 1
  Put32(out, 0);  // no archive comment
  Put16(out, 0);
  out += '\x03';  // versions off, generation limit 3 (zoo's default)

  static const std::string kLeader("@)#(\0", 5);
  for (const auto& m : members) {
    SplitName s = Split(m.name);
    const bool is_short = IsShortName(s.file);
    const std::string var =
        ZooVarPart(is_short ? "" : s.file, Join(s.dirs, "/"));
    const std::string fname = is_short ? s.file : ShortName(s.file);
    const std::size_t offset =
        out.size() + kZooEntrySize + var.size() + kLeader.size();
    const std::string packed = method == 0   ? m.data
                               : method == 1 ? ZooLzwPacker().Pack(m.data)
                                             : packed_data[&m - members.data()];
    const std::size_t next = offset + packed.size();
    if (next > 0xFFFFFFFFu) throw std::runtime_error("zoo archive too large");
    out += ZooDirEntry(&m, fname, var, uint32_t(next), uint32_t(offset), method,
                       packed);
    out += kLeader;
    out += packed;
  }
  // The chain ends with an entry whose next pointer is 0.
  out += ZooDirEntry(nullptr, "", "", 0, 0, 0, "");
  Save(path, out);
}

void WriteArc(const std::string& path, const std::vector<Member>& members,
              int method) {
  std::string out;
  for (const auto& m : members) {
    if (m.name.size() > 12) throw std::runtime_error("ARC name too long");
    const std::string packed = PackArc(m.data, method);
    out += '\x1a';
    out += char(method);
    std::string name = m.name;
    name.resize(13, '\0');
    out += name;
    Put32(out, Size32(packed));
    Put16(out, m.dos_time >> 16);
    Put16(out, m.dos_time & 0xFFFF);
    Put16(out, Crc16(m.data));
    if (method != 1) Put32(out, Size32(m.data));  // ARC 1 had no length
    out += packed;
  }
  out += "\x1a";
  out += '\0';
  Save(path, out);
}

}  // namespace testsupport
