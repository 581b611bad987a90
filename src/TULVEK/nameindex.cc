// The list's name index (see nameindex.h).
#include "TULVEK/nameindex.h"

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "runtime/bstr.h"

namespace Tulvek {

namespace {

// The characters that may continue a DOS file name.
struct NameChars {
  bool is[256] = {};
  constexpr NameChars() {
    for (int c = 0x80; c < 256; ++c) is[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) is[c] = is[c + 32] = true;
    for (int c = '0'; c <= '9'; ++c) is[c] = true;
    for (char k : std::string_view("!#$%&'()-@^_`{}~."))
      is[static_cast<unsigned char>(k)] = true;
  }
};
constexpr NameChars kNameChars;

// The end of the line that begins at bytes[p]: the place of its LF, or
// `to`.
std::size_t LineEnd(const ListBuf& buf, std::size_t p, std::size_t to) {
  const char* b = buf.bytes.data();
  const void* nl = std::memchr(b + p, '\n', to - p);
  return nl ? std::size_t(static_cast<const char*>(nl) - b) : to;
}

// The line that begins at bytes[p], its line end left out.
std::string_view KeyLine(const ListBuf& buf, std::size_t p, std::size_t end) {
  return std::string_view(buf.bytes.data() + p, end - p);
}

// A name the index can answer for: it is the whole leading run of the
// lines it names, and it ends before the name field does.
bool IsPlainName(std::string_view name, unsigned first_col) {
  if (name.empty()) return false;
  // A long name ends its line's first word whatever the name field.
  if (!dos::IsLongName(name) && name.size() + 1 >= first_col) return false;
  for (char c : name)
    if (!IsNameChar(c)) return false;
  return true;
}

}  // namespace

bool NameMatches(std::string_view line, std::string_view name,
                 unsigned first_col) {
  // Letter case a to z aside: FOO.ZIP in the list names the file foo.zip.
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (rt::UpCase(line[i]) != rt::UpCase(name[i])) return false;
  if (line.size() == name.size()) return true;
  // A long name is the whole first word of its line: its entry puts a
  // blank after it, whatever the name field.
  if (dos::IsLongName(name))
    return static_cast<unsigned char>(line[name.size()]) <= ' ';
  if (name.size() + 1 >= first_col) return true;
  return !IsNameChar(line[name.size()]);
}

bool IsNameChar(char c) { return kNameChars.is[static_cast<unsigned char>(c)]; }

uint64_t NameKey(std::string_view line) {
  uint64_t h = 14695981039346656037ull;
  std::size_t i = 0;
  for (; i < line.size() && IsNameChar(line[i]); ++i)
    h = (h ^ uint8_t(rt::UpCase(line[i]))) * 1099511628211ull;
  if (i == 0) return 0;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h | 1;
}

void NameIndex::Reset() { *this = NameIndex(); }

bool NameIndex::Build(const ListBuf& buf) {
  Reset();
  if (buf.bytes.size() >= UINT32_MAX) return false;
  // Sized for the lines that have a key, so that filing a long list never
  // holds two tables at once.
  std::size_t keyed = 0;
  for (std::string_view run : {buf.Front(), buf.Back()})
    for (std::size_t at = 0; at < run.size();) {
      if (IsNameChar(run[at])) ++keyed;
      std::size_t nl = run.find('\n', at);
      at = nl == std::string_view::npos ? run.size() : nl + 1;
    }
  std::size_t size = 1024;
  while (size < 2 * (keyed + 1)) size *= 2;
  keys_.assign(size, 0);
  counts_.assign(size, 0);
  first_.assign(size, 0);
  unsure_.assign(size, 0);
  built_ = true;
  Add(buf, 0, buf.gap);
  Add(buf, buf.gap + buf.gap_len, buf.bytes.size());
  return built_;
}

std::size_t NameIndex::Slot(uint64_t k) const {
  std::size_t mask = keys_.size() - 1;
  std::size_t i = k & mask;
  while (keys_[i] != 0 && keys_[i] != k) i = (i + 1) & mask;
  return i;
}

void NameIndex::Grow() {
  NameIndex old;
  std::swap(old.keys_, keys_);
  std::swap(old.counts_, counts_);
  std::swap(old.first_, first_);
  std::swap(old.unsure_, unsure_);
  std::size_t size = old.keys_.empty() ? 1024 : old.keys_.size() * 2;
  keys_.assign(size, 0);
  counts_.assign(size, 0);
  first_.assign(size, 0);
  unsure_.assign(size, 0);
  used_ = 0;
  for (std::size_t j = 0; j < old.keys_.size(); ++j) {
    if (old.counts_[j] == 0) continue;  // a key no line has any more
    std::size_t i = Slot(old.keys_[j]);
    keys_[i] = old.keys_[j];
    counts_[i] = old.counts_[j];
    first_[i] = old.first_[j];
    unsure_[i] = old.unsure_[j];
    ++used_;
  }
}

void NameIndex::Add(const ListBuf& buf, std::size_t from, std::size_t to) {
  if (!built_) return;
  if (buf.bytes.size() >= UINT32_MAX) {
    Reset();  // beyond the offsets: lookups read the list instead
    return;
  }
  while (from < to) {
    std::size_t end = LineEnd(buf, from, to);
    uint64_t k = NameKey(KeyLine(buf, from, end));
    if (k != 0) {
      if ((used_ + 1) * 2 > keys_.size()) Grow();
      std::size_t i = Slot(k);
      if (keys_[i] == 0) {
        keys_[i] = k;
        ++used_;
      }
      uint32_t at = uint32_t(from);
      if (counts_[i] == 0 || at < first_[i]) {
        // Before every other line of the key (or before the point from
        // which they are to be looked for): the first one.
        first_[i] = at;
        unsure_[i] = 0;
      }
      ++counts_[i];
    }
    from = end + 1;
  }
}

void NameIndex::Remove(const ListBuf& buf, std::size_t from, std::size_t to) {
  if (!built_) return;
  std::size_t at = from;
  while (at < to) {
    std::size_t end = LineEnd(buf, at, to);
    uint64_t k = NameKey(KeyLine(buf, at, end));
    if (k != 0) {
      std::size_t i = Slot(k);
      if (keys_[i] == k && counts_[i] > 0) {
        --counts_[i];
        // The first one goes: the others lie after the lines taken out,
        // which begin at `from`.
        if (!unsure_[i] && first_[i] == at) {
          first_[i] = uint32_t(from);
          unsure_[i] = 1;
        }
      }
    }
    at = end + 1;
  }
}

void NameIndex::Moving(const ListBuf& buf, std::size_t from, std::size_t to,
                       std::ptrdiff_t by) {
  if (!built_ || from >= to) return;
  if (by > 0 && to + std::size_t(by) >= UINT32_MAX) {
    Reset();  // beyond the offsets: lookups read the list instead
    return;
  }
  moves_.clear();
  for (std::size_t at = from; at < to;) {
    std::size_t end = LineEnd(buf, at, to);
    uint64_t k = NameKey(KeyLine(buf, at, end));
    if (k != 0) {
      std::size_t i = Slot(k);
      if (keys_[i] == k && counts_[i] > 0) {
        uint32_t now = uint32_t(std::ptrdiff_t(at) + by);
        if (!unsure_[i]) {
          if (first_[i] == at) moves_.emplace_back(i, now);
        } else if (now < first_[i]) {
          // A line of the key moves before the point to read on from: the
          // point follows it. A point left behind by bytes that move on
          // lies the earlier for it, which costs a lookup only some reading.
          first_[i] = now;
        }
      }
    }
    at = end + 1;
  }
  for (const auto& [i, now] : moves_) first_[i] = now;
}

std::size_t NameIndex::First(const ListBuf& buf, uint64_t k) {
  if (!built_ || keys_.empty()) return npos;
  std::size_t i = Slot(k);
  if (keys_[i] != k || counts_[i] == 0) return npos;
  if (!unsure_[i]) return buf.Offset(first_[i]);
  // The point may lie in the gap, or inside a line that bytes moved there
  // since: read on from the start of that line.
  std::size_t back = buf.gap + buf.gap_len;
  std::size_t at = first_[i] < buf.bytes.size() ? first_[i] : buf.bytes.size();
  if (at >= buf.gap && at < back) {
    at = back;
  } else {
    std::size_t low = at >= back ? back : 0;
    while (at > low && buf.bytes[at - 1] != '\n') --at;
  }
  while (at < buf.bytes.size()) {
    std::size_t end = LineEnd(buf, at, RunEnd(buf, at));
    if (NameKey(KeyLine(buf, at, end)) == k) {
      first_[i] = uint32_t(at);
      unsure_[i] = 0;
      return buf.Offset(at);
    }
    at = end + 1;
    if (at == buf.gap) at = back;
  }
  return npos;  // not reached while the counts are true
}

std::size_t ScanNameLine(const ListBuf& buf, std::string_view name,
                         unsigned first_col) {
  std::size_t next = 0;
  for (std::size_t at = 0; at < buf.size(); at = next)
    if (NameMatches(LineAt(buf, at, next), name, first_col)) return at;
  return NameIndex::npos;
}

std::size_t FindNameLine(const ListBuf& buf, NameIndex& index,
                         std::string_view name, unsigned first_col) {
  if (!IsPlainName(name, first_col)) return ScanNameLine(buf, name, first_col);
  if (!index.Built() && (!index.Due(buf.size()) || !index.Build(buf))) {
    std::size_t at = ScanNameLine(buf, name, first_col);
    index.Scanned(at == NameIndex::npos ? buf.size() : at);
    return at;
  }
  std::size_t at = index.First(buf, NameKey(name));
  if (at == NameIndex::npos) return at;
  std::size_t next = 0;
  if (NameMatches(LineAt(buf, at, next), name, first_col)) return at;
  // Another name with the same key came first.
  return ScanNameLine(buf, name, first_col);
}

}  // namespace Tulvek
