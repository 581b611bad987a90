// The listing layouts of the personalities; which one each archiver uses is
// its row's `lists as` (archivers.def): UNRAR and 7Z list as PKUNZIP does,
// ARC and PAK as ZOO does.
//
// Only the totals line is read by a program (Tulvek takes the last line and
// finds the figures by fixed columns), so its columns are fixed here with
// care; the header and member lines follow the same grid for the eye.
//
//   PKUNZIP  length 1-7, packed 18-24, ratio 26-27 "%" 28, count 52-55
//   LHA      count 1-6 "files" 7-11, length 17-23, packed 25-31, "dd.d%" 36-40
//   ARJ      count 1-7 "files" 8-12, length 17-23, packed 27-33, "nn%" 37-40
//   ZOO/ARC  length 1-8, ratio 11-12 "%" 13, packed 15-22, count 25-28
//
// No totals line has "%" in column 28 or "f" in column 7 or 8 unless its
// own reading rule wants it there: column 28 of the LHA and ARJ lines lies in
// the packed field, column 7/8 of the ZOO line in the length field.

#include "listing.h"

#include <cmath>
#include <ctime>
#include <initializer_list>

#include "platform/dos.h"

namespace arc {
namespace {

constexpr uint64_t kMaxCount = 9999;  // four columns

// A line built by placing texts at columns counted from 1.
class Line {
 public:
  // Room for a member line with a name of some thirty characters, so that
  // a line is allocated once.
  Line() { s_.reserve(96); }
  Line& At(std::size_t col, std::string_view text) {
    std::size_t at = col - 1;
    if (s_.size() < at + text.size()) s_.resize(at + text.size(), ' ');
    text.copy(s_.data() + at, text.size());
    return *this;
  }
  // Right-aligned so that the text ends in column `last`.
  Line& Right(std::size_t last, std::string_view text) {
    return At(last + 1 - text.size(), text);
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

std::string Num(uint64_t v) { return std::to_string(v); }

uint64_t TotalLength(const std::vector<Member>& ms) {
  uint64_t t = 0;
  for (const Member& m : ms) t += m.length;
  return t;
}
// The packed total: the members' packed sizes, or the archive's own length
// where members have none (a solid 7-Zip archive packs them together).
uint64_t TotalPacked(const std::vector<Member>& ms, uint64_t archive_length) {
  uint64_t t = 0;
  for (const Member& m : ms) {
    if (!m.packed_known) return archive_length;
    t += m.packed;
  }
  return t;
}

// Two digits of each of `n` values, `sep` between them: "12-31-93".
std::string Fields(std::initializer_list<int> vs, char sep) {
  char b[9];
  std::size_t n = 0;
  for (int v : vs) {
    if (n > 0) b[n++] = sep;
    b[n++] = char('0' + v / 10 % 10);
    b[n++] = char('0' + v % 10);
  }
  return std::string(b, n);
}

struct Stamp {
  bool known = false;
  struct tm tm {};
};
Stamp StampOf(const Member& m) {
  Stamp s;
  if (m.mtime < 0) return s;
  time_t t = static_cast<time_t>(m.mtime);
  s.known = localtime_r(&t, &s.tm) != nullptr;
  return s;
}

std::string DateMDY(const Stamp& s) {  // 12-31-93
  if (!s.known) return "";
  return Fields({s.tm.tm_mon + 1, s.tm.tm_mday, s.tm.tm_year % 100}, '-');
}
std::string DateYMD(const Stamp& s) {  // 93-12-31
  if (!s.known) return "";
  return Fields({s.tm.tm_year % 100, s.tm.tm_mon + 1, s.tm.tm_mday}, '-');
}
std::string DateDMonY(const Stamp& s) {  // 31 Dec 93
  static const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!s.known) return "";
  return Fields({s.tm.tm_mday}, ' ') + " " + kMon[s.tm.tm_mon % 12] + " " +
         Fields({s.tm.tm_year % 100}, ' ');
}
std::string TimeHM(const Stamp& s) {
  if (!s.known) return "";
  return Fields({s.tm.tm_hour, s.tm.tm_min}, ':');
}
std::string TimeHMS(const Stamp& s) {
  if (!s.known) return "";
  return Fields({s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec}, ':');
}

std::string Method(const Member& m, std::size_t width) {
  std::string s = m.kind == Kind::Directory ? std::string("<DIR>") : m.method;
  if (s.size() > width) s.resize(width);
  return dos::Printable(s);
}

std::string Percent(int r) { return std::to_string(r) + "%"; }

// The saving to one decimal, as "dd.d%": the packed share is cut to tenths
// and the saving is what remains of 100.0, capped at 99.9 so that the text
// never needs more than five columns.
std::string PercentTenths(uint64_t length, uint64_t packed) {
  uint64_t saved = 0;
  if (length > 0 && packed < length) {
    uint64_t share = packed <= UINT64_MAX / 1000
                         ? packed * 1000 / length
                         : static_cast<uint64_t>(std::floor(
                               1000.0L * static_cast<long double>(packed) /
                               static_cast<long double>(length)));
    saved = 1000 - share;
    if (saved > 999) saved = 999;
  }
  return Num(saved / 10) + "." + Num(saved % 10) + "%";
}

// --- PKUNZIP -vb -------------------------------------------------------------
std::string PkMember(const Member& m) {
  Stamp st = StampOf(m);
  // A member without a packed size of its own shows none and no ratio.
  return Line()
      .Right(7, FitNumber(m.length, 7))
      .At(10, Method(m, 7))
      .Right(24, m.packed_known ? FitNumber(m.packed, 7) : "-")
      .Right(28,
             m.packed_known ? Percent(SavedPercent(m.length, m.packed)) : "--")
      .At(31, DateMDY(st))
      .At(41, TimeHM(st))
      .At(48, dos::Printable(m.name))
      .str();
}
std::string PkTotals(const std::vector<Member>& ms, uint64_t archive_length) {
  uint64_t len = TotalLength(ms), packed = TotalPacked(ms, archive_length);
  return Line()
      .Right(7, FitNumber(len, 7))
      .Right(24, FitNumber(packed, 7))
      .Right(28, Percent(SavedPercent(len, packed)))
      .Right(55, Num(std::min<uint64_t>(ms.size(), kMaxCount)))
      .str();
}

// --- LHA l /m- ---------------------------------------------------------------
std::string LhaMember(const Member& m) {
  Stamp st = StampOf(m);
  return Line()
      .At(1, Method(m, 7))
      .Right(23, FitNumber(m.length, 7))
      .Right(31, FitNumber(m.packed, 7))
      .Right(40, PercentTenths(m.length, m.packed))
      .At(42, DateYMD(st))
      .At(51, TimeHMS(st))
      .At(61, dos::Printable(m.name))
      .str();
}
std::string LhaTotals(const std::vector<Member>& ms, uint64_t archive_length) {
  uint64_t len = TotalLength(ms), packed = TotalPacked(ms, archive_length);
  return Line()
      .Right(6, Num(std::min<uint64_t>(ms.size(), kMaxCount)))
      .At(7, "files")
      .Right(23, FitNumber(len, 7))
      .Right(31, FitNumber(packed, 7))
      .Right(40, PercentTenths(len, packed))
      .str();
}

// --- ARJ l -y ----------------------------------------------------------------
std::string ArjMember(const Member& m) {
  Stamp st = StampOf(m);
  return Line()
      .At(1, Method(m, 7))
      .Right(23, FitNumber(m.length, 7))
      .Right(33, FitNumber(m.packed, 7))
      .Right(40, Percent(SavedPercent(m.length, m.packed)))
      .At(42, DateYMD(st))
      .At(51, TimeHMS(st))
      .At(61, dos::Printable(m.name))
      .str();
}
std::string ArjTotals(const std::vector<Member>& ms, uint64_t archive_length) {
  uint64_t len = TotalLength(ms), packed = TotalPacked(ms, archive_length);
  return Line()
      .Right(7, Num(std::min<uint64_t>(ms.size(), kMaxCount)))
      .At(8, "files")
      .Right(23, FitNumber(len, 7))
      .Right(33, FitNumber(packed, 7))
      .Right(40, Percent(SavedPercent(len, packed)))
      .str();
}

// --- ZOO l and ARC l ---------------------------------------------------------
std::string ZooMember(const Member& m) {
  Stamp st = StampOf(m);
  return Line()
      .Right(8, FitNumber(m.length, 7))
      .Right(13, Percent(SavedPercent(m.length, m.packed)))
      .Right(22, FitNumber(m.packed, 7))
      .At(25, DateDMonY(st))
      .At(35, TimeHMS(st))
      .At(45, dos::Printable(m.name))
      .str();
}
std::string ZooTotals(const std::vector<Member>& ms, uint64_t archive_length) {
  uint64_t len = TotalLength(ms), packed = TotalPacked(ms, archive_length);
  return Line()
      .Right(8, FitNumber(len, 7))
      .Right(13, Percent(SavedPercent(len, packed)))
      .Right(22, FitNumber(packed, 7))
      .Right(28, Num(std::min<uint64_t>(ms.size(), kMaxCount)))
      .At(30, "files")
      .str();
}

struct Layout {
  const char* header;
  const char* rule;
  std::string (*member)(const Member&);
  std::string (*totals)(const std::vector<Member>&, uint64_t);
};

const Layout& LayoutOf(Personality p) {
  static const Layout kPk{
      " Length  Method    Size Ratio  Date      Time   Name",
      "-------  ------- ------- ---  --------  -----  ----", PkMember,
      PkTotals};
  static const Layout kLha{
      "Method         Original  Packed    Ratio  Date     Time      Name",
      "-------------- -------- -------- ------- -------- --------  ----",
      LhaMember, LhaTotals};
  static const Layout kArj{
      "Method         Original  Compressed Ratio  Date     Time      Name",
      "-------------- -------- ---------- ------ -------- --------  ----",
      ArjMember, ArjTotals};
  static const Layout kZoo{"  Length   CF  Size Now  Date      Time      Name",
                           "--------  --- --------  --------- --------  ----",
                           ZooMember, ZooTotals};
  switch (ArchiverOf(p).lists_as) {
    case ListsAs::Pkunzip:
      return kPk;
    case ListsAs::Lha:
      return kLha;
    case ListsAs::Arj:
      return kArj;
    case ListsAs::Zoo:
      break;
  }
  return kZoo;
}

}  // namespace

std::string FitNumber(uint64_t v, std::size_t width) {
  std::string s = std::to_string(v);
  if (s.size() > width) s = std::to_string(v / 1024) + "K";
  if (s.size() > width) s = std::to_string(v / (uint64_t{1} << 20)) + "M";
  if (s.size() > width) s = std::to_string(v / (uint64_t{1} << 30)) + "G";
  return s;
}

int SavedPercent(uint64_t length, uint64_t packed) {
  if (length == 0 || packed >= length) return 0;
  long double saved = 100.0L - 100.0L * static_cast<long double>(packed) /
                                   static_cast<long double>(length);
  int r = static_cast<int>(std::floor(saved + 0.5L));
  return r > 99 ? 99 : (r < 0 ? 0 : r);
}

std::string TotalsLine(Personality p, const std::vector<Member>& members,
                       uint64_t archive_length) {
  return LayoutOf(p).totals(members, archive_length);
}

std::string FormatListing(Personality p, const std::vector<Member>& members,
                          uint64_t archive_length) {
  const Layout& l = LayoutOf(p);
  std::string out;
  out.reserve(128 + members.size() * 80);
  auto line = [&out](std::string_view s) {
    out.append(s);
    out.append("\r\n");
  };
  line(l.header);
  line(l.rule);
  for (const Member& m : members) line(l.member(m));
  line(l.rule);
  line(l.totals(members, archive_length));
  return out;
}

}  // namespace arc
