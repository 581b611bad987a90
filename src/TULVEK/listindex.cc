// The list's name index (see listindex.h).
#include "TULVEK/listindex.h"

#include <cstring>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "TULVEK/tulvek.h"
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

// The end of the line that begins at `at`: the offset of its LF.
std::size_t LineEnd(const std::vector<char>& buf, std::size_t at,
                    std::size_t to) {
  const void* nl = std::memchr(buf.data() + at, '\n', to - at);
  return nl ? std::size_t(static_cast<const char*>(nl) - buf.data()) : to;
}

// The line at `at` without its CR LF; `next` is where the next one begins.
std::string_view LineAt(const std::vector<char>& buf, std::size_t at,
                        std::size_t& next) {
  std::size_t end = LineEnd(buf, at, buf.size());
  next = end + 1;
  return std::string_view(buf.data() + at, end - at - 1);
}

// A name the index can answer for: it is the whole leading run of the
// lines it names, and it ends before the name field does.
bool IsPlainName(std::string_view name) {
  unsigned first = DizCFG::FirstCol == 0 ? 1u : DizCFG::FirstCol;
  if (name.empty() || name.size() + 1 >= first) return false;
  for (char c : name)
    if (!IsNameChar(c)) return false;
  return true;
}

}  // namespace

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

bool NameIndex::Build(const std::vector<char>& buf) {
  Reset();
  if (buf.size() >= UINT32_MAX) return false;
  // Sized for the lines that have a key, so that filing a long list never
  // holds two tables at once.
  std::size_t keyed = 0;
  for (std::size_t at = 0; at < buf.size();
       at = LineEnd(buf, at, buf.size()) + 1)
    if (IsNameChar(buf[at])) ++keyed;
  std::size_t size = 1024;
  while (size < 2 * (keyed + 1)) size *= 2;
  keys_.assign(size, 0);
  counts_.assign(size, 0);
  first_.assign(size, 0);
  unsure_.assign(size, 0);
  built_ = true;
  Add(buf, 0, buf.size());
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

void NameIndex::Add(const std::vector<char>& buf, std::size_t from,
                    std::size_t to) {
  if (!built_) return;
  if (to >= UINT32_MAX) {
    Reset();  // beyond the offsets: lookups read the list instead
    return;
  }
  while (from < to) {
    std::size_t end = LineEnd(buf, from, to);
    uint64_t k = NameKey(std::string_view(buf.data() + from, end - from));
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
        if (at > top_) top_ = at;
      }
      ++counts_[i];
    }
    from = end + 1;
  }
}

void NameIndex::Remove(const std::vector<char>& buf, std::size_t from,
                       std::size_t to) {
  if (!built_) return;
  std::size_t at = from;
  while (at < to) {
    std::size_t end = LineEnd(buf, at, to);
    uint64_t k = NameKey(std::string_view(buf.data() + at, end - at));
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

namespace {

// Applies `f` to every value of a column whose size is a multiple of 16 (a
// table's size is a power of two from 1024): the fixed inner count lets the
// compiler do sixteen at once, without branches, so that a pass stays
// cheap next to moving the buffer's bytes.
template <typename F>
void EachValue(std::vector<uint32_t>& column, F f) {
  uint32_t* p = column.data();
  for (std::size_t i = 0; i < column.size(); i += 16) {
    uint32_t* q = p + i;
    for (int j = 0; j < 16; ++j) q[j] = f(q[j]);
  }
}

}  // namespace

void NameIndex::Moved(std::size_t at, std::size_t end, std::size_t to,
                      std::size_t len) {
  if (!built_) return;
  // A point to read on from that lay inside the lines taken out moves to
  // where they were: the lines it stands for lie after them.
  uint32_t a = uint32_t(at), e = uint32_t(end), t = uint32_t(to);
  // `top_` bounds every offset held: a change after all of them (an entry
  // added at the end) moves none.
  if (to == at) {
    if (top_ < e && top_ <= a) return;
    uint32_t d = uint32_t(len) - uint32_t(end - at);  // wraps when shorter
    EachValue(first_,
              [=](uint32_t v) { return v >= e ? v + d : (v > a ? a : v); });
    top_ = top_ >= e ? top_ + d : a;
    return;
  }
  uint32_t n = e - a, l = uint32_t(len);
  if (top_ >= e || top_ > a) {
    EachValue(first_,
              [=](uint32_t v) { return v >= e ? v - n : (v > a ? a : v); });
    top_ = top_ >= e ? top_ - n : a;
  }
  if (top_ >= t) {
    EachValue(first_, [=](uint32_t v) { return v >= t ? v + l : v; });
    top_ += l;
  }
}

std::size_t NameIndex::First(const std::vector<char>& buf, uint64_t k) {
  if (!built_ || keys_.empty()) return npos;
  std::size_t i = Slot(k);
  if (keys_[i] != k || counts_[i] == 0) return npos;
  if (unsure_[i]) {
    std::size_t next = 0;
    for (std::size_t at = first_[i]; at < buf.size(); at = next) {
      if (NameKey(LineAt(buf, at, next)) == k) {
        first_[i] = uint32_t(at);
        unsure_[i] = 0;
        if (first_[i] > top_) top_ = first_[i];
        return at;
      }
    }
    return npos;  // not reached while the counts are true
  }
  return first_[i];
}

std::size_t ScanNameLine(const std::vector<char>& buf, std::string_view name) {
  std::size_t next = 0;
  for (std::size_t at = 0; at < buf.size(); at = next)
    if (NameMatches(LineAt(buf, at, next), name)) return at;
  return NameIndex::npos;
}

std::size_t FindNameLine(const std::vector<char>& buf, NameIndex& index,
                         std::string_view name) {
  if (!IsPlainName(name)) return ScanNameLine(buf, name);
  if (!index.Built() && (!index.Due(buf.size()) || !index.Build(buf))) {
    std::size_t at = ScanNameLine(buf, name);
    index.Scanned(at == NameIndex::npos ? buf.size() : at);
    return at;
  }
  std::size_t at = index.First(buf, NameKey(name));
  if (at == NameIndex::npos) return at;
  std::size_t next = 0;
  if (NameMatches(LineAt(buf, at, next), name)) return at;
  // Another name with the same key came first.
  return ScanNameLine(buf, name);
}

void Splice(std::vector<char>& buf, NameIndex& index, std::size_t at,
            std::size_t end, std::size_t to, std::string_view text) {
  index.Remove(buf, at, end);
  std::size_t n = end - at;
  if (to == at) {
    // In place: the bytes after it move once.
    std::size_t common = n < text.size() ? n : text.size();
    if (common > 0) std::memcpy(buf.data() + at, text.data(), common);
    if (n > common)
      buf.erase(buf.begin() + long(at + common), buf.begin() + long(end));
    else
      buf.insert(buf.begin() + long(end), text.begin() + long(common),
                 text.end());
  } else {
    buf.erase(buf.begin() + long(at), buf.begin() + long(end));
    buf.insert(buf.begin() + long(to), text.begin(), text.end());
  }
  index.Moved(at, end, to, text.size());
  index.Add(buf, to, to + text.size());
}

}  // namespace Tulvek
