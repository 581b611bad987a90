// The ZIP methods libzip cannot decode, and the ARC and ZOO archives holding
// a method the readers of our own leave out, through The Unarchiver's
// command-line tools: `lsar -j` lists, `unar -o -` streams one member and
// `lsar -t` checks it. They run as children with an argument vector, never
// through a shell, from /usr/bin unless TULVEK_LSAR / TULVEK_UNAR say else.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "archive.h"
#include "child.h"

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

class UnarEngine : public Engine {
 public:
  explicit UnarEngine(std::string path) : path_(std::move(path)) {}
  bool List(std::vector<Member>& out, std::string& err) override;
  bool Extract(const Member& m, Sink& sink, std::string& err) override;

 private:
  std::string path_;
};

bool UnarEngine::List(std::vector<Member>& out, std::string& err) {
  out.clear();
  Child c;
  if (!c.Start({Tool("TULVEK_LSAR", "/usr/bin/lsar"), "-j", "-nr", path_}, err))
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
      out.push_back(std::move(m));
    }
  } catch (const nlohmann::json::exception&) {
    err = "not a readable archive";
    return false;
  }
  return true;
}

bool UnarEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  std::string index = std::to_string(m.index);
  Child c;
  if (!c.Start({Tool("TULVEK_UNAR", "/usr/bin/unar"), "-q", "-nr", "-o", "-",
                "-i", path_, index},
               err))
    return false;
  char buf[64 * 1024];
  std::size_t total = 0;
  bool longer = false;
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
  // unar does not test the check sum of what it streams; lsar does.
  Child t;
  if (!t.Start({Tool("TULVEK_LSAR", "/usr/bin/lsar"), "-t", "-nr", "-i", path_,
                index},
               err))
    return false;
  bool tested = true;
  for (ssize_t r; (r = t.Read(buf, sizeof buf)) != 0;)
    if (r < 0) {
      tested = false;
      break;
    }
  if (!t.Wait() || !tested) {
    err = m.name + ": CRC error";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Engine> OpenUnar(const std::string& path, std::string& err) {
  if (!RegularArchive(path, err)) return nullptr;
  // A name starting with "-" must not read as an option.
  std::string p = path.empty() || path[0] == '/' ? path : "./" + path;
  return std::make_unique<UnarEngine>(std::move(p));
}

}  // namespace arc
