// The archives and members the readers of our own and the libraries leave
// out, through The Unarchiver's command-line tools: `lsar -j` lists, `unar
// -o -` streams one member, chosen by its index, and the CRC that lsar tells
// for it is checked here; where it tells none, `lsar -t` checks the member.
// Where a reader of our own listed the archive (RAR's and ARC's headers,
// PAK's crushed and distilled members), unar alone runs, once, and the CRC
// that reader found is the check. They run as children with an argument
// vector, never through a shell, from /usr/bin (a test build takes a test's
// tools where dos::Knob::Lsar / Unar name them).
//
// Each start of these tools costs tens of milliseconds, so the listing of
// the archive last listed is kept: the worker lists an archive and then
// extracts from it, and the extraction needs the listing only to find the
// member's index. A listing is kept for the archive file as it was (device,
// inode, size, change and modification times); a changed or replaced file
// is listed anew.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "child.h"
#include "engine.h"
#include "format.h"
#include "header_fields.h"

namespace arc {
namespace {

constexpr std::size_t kMaxListing = 64u << 20;

int64_t ParseStamp(const std::string& s) {
  int y, mo, d, h, mi, se, off = 0;
  char sign = '+';
  int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d %c%d", &y, &mo, &d, &h, &mi,
                      &se, &sign, &off);
  if (n < 6) return -1;
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  time_t t = timegm(&tm);
  if (t == static_cast<time_t>(-1)) return -1;
  int secs = (off / 100) * 3600 + (off % 100) * 60;
  return static_cast<int64_t>(t) - (sign == '-' ? -secs : secs);
}

uint64_t Unsigned(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    return v < 0 ? 0 : static_cast<uint64_t>(v);
  }
  return 0;
}

bool Flag(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return false;
}

std::string Text(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

using Check = StoredCheck;

// The check sum an archive stores for a member, as lsar tells it.
Check CheckOf(const nlohmann::json& e) {
  static const struct {
    const char* key;
    Check::Kind kind;
  } kKeys[] = {{"RARCRC32", Check::kCrc32},
               {"ZipCRC32", Check::kCrc32},
               {"ARCCRC16", Check::kCrc16},
               {"ZooCRC16", Check::kCrc16}};
  for (const auto& k : kKeys) {
    auto it = e.find(k.key);
    if (it != e.end() && it->is_number_unsigned())
      return {k.kind, static_cast<uint32_t>(it->get<uint64_t>())};
  }
  return {};
}

// What identifies an archive file as it was when it was listed: the file,
// not its path (the listing names it by its bare name, the extraction by
// its full path).
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {
  }, ctime{};
  bool operator==(const FileKey& o) const {
    return dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

bool KeyOf(const std::string& path, FileKey& k) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  k = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// The archive last listed, with its members and their check sums.
struct Listed {
  FileKey key;
  std::vector<Member> members;
  std::map<std::size_t, Check> checks;  // by the members' index
};
std::optional<Listed>& LastListed() {
  static std::optional<Listed> last;
  return last;
}

class UnarEngine : public Engine {
 public:
  explicit UnarEngine(std::string path) : path_(std::move(path)) {}
  bool List(std::vector<Member>& out, std::string& err) override;
  bool Extract(const Member& m, Sink& sink, std::string& err) override;

 private:
  bool ListAnew(std::vector<Member>& out, std::string& err);
  std::string path_;
  std::map<std::size_t, Check> checks_;  // by the members' index
};

bool UnarEngine::List(std::vector<Member>& out, std::string& err) {
  FileKey key;
  bool keyed = KeyOf(path_, key);
  std::optional<Listed>& last = LastListed();
  if (keyed && last && last->key == key) {
    out = last->members;
    checks_ = last->checks;
    return true;
  }
  last.reset();
  if (!ListAnew(out, err)) return false;
  // Kept only when the file did not change while lsar read it.
  FileKey after;
  if (keyed && KeyOf(path_, after) && after == key)
    last = Listed{key, out, checks_};
  return true;
}

bool UnarEngine::ListAnew(std::vector<Member>& out, std::string& err) {
  out.clear();
  checks_.clear();
  Child c;
  if (!c.Start({Tool(dos::Knob::Lsar, "/usr/bin/lsar"), "-j", "-nr", path_},
               err))
    return false;
  std::string text;
  char buf[64 * 1024];
  bool read_ok = true;
  for (;;) {
    ssize_t r = c.Read(buf, sizeof buf);
    if (r < 0) read_ok = false;
    if (r <= 0) break;
    text.append(buf, static_cast<std::size_t>(r));
    if (text.size() > kMaxListing) {
      c.Kill();
      read_ok = false;
      break;
    }
  }
  bool exited_ok = c.Wait() && read_ok;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    err = "not a readable archive";
    return false;
  }
  auto contents = doc.find("lsarContents");
  if (!exited_ok || Unsigned(doc, "lsarError") != 0 || contents == doc.end() ||
      !contents->is_array()) {
    err = contents == doc.end() ? "not a readable archive"
                                : "damaged archive (truncated or bad header)";
    return false;
  }
  try {
    for (const nlohmann::json& e : *contents) {
      if (!e.is_object()) continue;
      Member m;
      m.index = static_cast<std::size_t>(Unsigned(e, "XADIndex"));
      m.name = Text(e, "XADFileName");
      m.length = Unsigned(e, "XADFileSize");
      m.packed = Unsigned(e, "XADCompressedSize");
      m.method = Text(e, "XADCompressionName");
      std::string stamp = Text(e, "XADLastModificationDate");
      if (!stamp.empty()) m.mtime = ParseStamp(stamp);
      m.encrypted = Flag(e, "XADIsEncrypted");
      unsigned type =
          static_cast<unsigned>(Unsigned(e, "XADPosixPermissions")) & S_IFMT;
      if (Flag(e, "XADIsDirectory") || type == S_IFDIR) {
        m.kind = Kind::Directory;
      } else if (Flag(e, "XADIsLink") || type == S_IFLNK) {
        m.kind = Kind::Link;
      } else if (Flag(e, "XADIsCharacterDevice") ||
                 Flag(e, "XADIsBlockDevice") || Flag(e, "XADIsFIFO") ||
                 (type != 0 && type != S_IFREG)) {
        m.kind = Kind::Device;
      } else if (Flag(e, "XADIsResourceFork")) {
        m.kind = Kind::Other;
      }
      checks_[m.index] = CheckOf(e);
      out.push_back(std::move(m));
    }
  } catch (const nlohmann::json::exception&) {
    err = "not a readable archive";
    return false;
  }
  return true;
}

bool UnarEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  auto known = checks_.find(m.index);
  return ExtractWithUnar(
      path_, m, known == checks_.end() ? Check{} : known->second, sink, err);
}

// lsar's own test of a member, for the formats whose check sum it does not
// tell.
bool TestWithLsar(const std::string& path, const Member& m, std::string& err) {
  Child t;
  if (!t.Start({Tool(dos::Knob::Lsar, "/usr/bin/lsar"), "-t", "-nr", "-i", path,
                std::to_string(m.index)},
               err))
    return false;
  char buf[64 * 1024];
  bool tested = true;
  for (ssize_t r; (r = t.Read(buf, sizeof buf)) != 0;)
    if (r < 0) {
      tested = false;
      break;
    }
  return t.Wait() && tested;
}

// A name starting with "-" must not read as an option.
std::string Operand(const std::string& path) {
  return path.empty() || path[0] == '/' || path.rfind("./", 0) == 0
             ? path
             : "./" + path;
}

}  // namespace

bool ExtractWithUnar(const std::string& archive, const Member& m,
                     StoredCheck check, Sink& sink, std::string& err) {
  const std::string path = Operand(archive);
  Child c;
  if (!c.Start({Tool(dos::Knob::Unar, "/usr/bin/unar"), "-q", "-nr", "-o", "-",
                "-i", path, std::to_string(m.index)},
               err))
    return false;
  char buf[64 * 1024];
  std::size_t total = 0;
  bool longer = false;
  uLong crc32 = ::crc32(0L, Z_NULL, 0);
  uint16_t crc16 = 0;
  for (;;) {
    ssize_t r = c.Read(buf, sizeof buf);
    if (r < 0) {
      err = m.name + ": unar failed or took too long";
      return false;
    }
    if (r == 0) break;
    std::size_t n = static_cast<std::size_t>(r);
    if (total + n > kMemberLimit) {
      n = kMemberLimit - total;
      longer = true;
    }
    if (n > 0 && !sink.Write(buf, n)) {
      err = "write error";
      return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buf);
    if (check.kind == Check::kCrc32)
      crc32 = ::crc32(crc32, bytes, static_cast<uInt>(n));
    else if (check.kind == Check::kCrc16)
      crc16 = Crc16(bytes, n, crc16);
    total += n;
    if (longer) break;
  }
  if (longer) {
    c.Kill();  // the rest is never decoded
    c.Wait();
    return true;
  }
  if (!c.Wait() || total != m.length) {
    err = m.name + ": damaged or truncated data";
    return false;
  }
  // unar does not test the check sum of what it streams.
  bool sound = check.kind == Check::kCrc32   ? crc32 == check.value
               : check.kind == Check::kCrc16 ? crc16 == check.value
                                             : TestWithLsar(path, m, err);
  if (!sound) err = m.name + ": CRC error";
  return sound;
}

std::unique_ptr<Engine> OpenUnar(const std::string& path, std::string& err) {
  if (!RegularArchive(path, err)) return nullptr;
  return std::make_unique<UnarEngine>(Operand(path));
}

}  // namespace arc
