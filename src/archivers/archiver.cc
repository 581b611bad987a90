// The archivers of the DOS directory (archivers.def: PKUNZIP.EXE, ARJ.EXE,
// LHA.EXE, ARC.EXE and ZOO.EXE, and for the opt-in types UNRAR.EXE, 7Z.EXE
// and PAK.EXE): one program that lists an archive or extracts one member of
// it, in the manner of the DOS program whose name it was started under. The
// archive's own bytes tell its format.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "archiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive_bytes.h"
#include "format.h"
#include "listing.h"
#include "member.h"
#include "output.h"
#include "personality.h"
#include "platform/dos.h"
#include "platform/memfiles.h"
#include "platform/testpoint.h"
#include "platform/worker_client.h"

namespace arc {
namespace {

int g_out = 1;  // where the listing goes: a DOS handle

struct Call {
  Personality who;
  bool extract = false;
  std::string archive;
  std::string member;
};

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

bool PersonalityOf(std::string_view argv0, Personality& p, std::string& name) {
  name = RunsUnder(argv0);
  for (const Archiver& a : kArchivers)
    if (name == a.name) {
      p = a.who;
      return true;
    }
  return false;
}

std::string UsageOf(Personality p) {
  const Archiver& a = ArchiverOf(p);
  std::string name = a.name;
  return "usage: " + name + " " + a.list + " archive | " + name + " " +
         a.extract + " archive member";
}

// "this program runs as PKUNZIP, ARJ, ... or PAK".
std::string RunsAs() {
  std::string s = "this program runs as ";
  for (std::size_t i = 0; i < std::size(kArchivers); ++i) {
    if (i > 0) s += i + 1 == std::size(kArchivers) ? " or " : ", ";
    s += kArchivers[i].name;
  }
  return s;
}

// The words of a row's column, in upper case.
std::vector<std::string> WordsOf(std::string_view column) {
  std::vector<std::string> words;
  for (std::size_t from = 0; from < column.size();) {
    std::size_t space = column.find(' ', from);
    if (space == std::string_view::npos) space = column.size();
    if (space > from) words.push_back(Upper(column.substr(from, space - from)));
    from = space + 1;
  }
  return words;
}

// The command words each personality takes: its listing and extraction
// words, then the archive (and the member).
bool ParseCall(Personality p, const std::vector<std::string_view>& w, Call& c) {
  c.who = p;
  std::vector<std::string> lead_list = WordsOf(ArchiverOf(p).list);
  std::vector<std::string> lead_extract = WordsOf(ArchiverOf(p).extract);
  auto leads = [&w](const std::vector<std::string>& lead) {
    if (w.size() < lead.size()) return false;
    for (std::size_t i = 0; i < lead.size(); ++i)
      if (Upper(w[i]) != lead[i]) return false;
    return true;
  };
  if (w.size() == lead_list.size() + 1 && leads(lead_list)) {
    c.archive = w.back();
    return true;
  }
  if (w.size() == lead_extract.size() + 2 && leads(lead_extract)) {
    c.extract = true;
    c.archive = w[w.size() - 2];
    c.member = w.back();
    return true;
  }
  return false;
}

int Fail(const std::string& who, const std::string& msg) {
  std::string line = who + ": " + msg + "\n";
  (void)!::write(2, line.data(), line.size());
  return 1;
}

// A member that is not written although the archive is sound (encrypted,
// a link, a device, not there): its own exit code, so that the run tells
// it from a damaged archive.
int Refuse(const std::string& who, const std::string& msg) {
  Fail(who, msg);
  return dos::kMemberNotWritten;
}

// ARC and PAK archives share one format: PAK adds the methods crushed (10)
// and distilled (11) to ARC's 1 to 9. This is the one place that decides
// their engine: the ARC reader of our own lists them all and decodes 1 to 9,
// leaving 10 and 11 to unar; an archive holding another header type goes to
// unar whole.
std::unique_ptr<Engine> OpenArcFamily(const std::string& host,
                                      std::string& err) {
  std::unique_ptr<Engine> e = OpenArcFile(host, err);
  if (e || err != kNotReadHere) return e;
  return OpenUnar(host, err);  // a method the reader leaves to unar
}

// Reads up to bytes.size() bytes from `fd` at its start; false on a failed
// read. `positioned`: the file is regular (read at positions).
bool ReadHead(int fd, std::string& bytes, bool positioned) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = positioned ? ::pread(fd, bytes.data() + got, bytes.size() - got,
                                     static_cast<off_t>(got))
                           : ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

// An archive is opened and looked at once: its first kArchiveHead bytes (the
// whole of a small archive) in one read, which tell its format and which the
// readers of our own and libzip go on from, reading the rest of a larger
// archive where they need it. The formats read by a tool or by libarchive
// are opened again by their engines.
//
// Opens the archive `host`; `length` receives its size and `seen` what a
// look at it found when it opened. `missing` (when given) tells a file that
// is not there.
std::unique_ptr<Engine> OpenArchive(const std::string& host, std::string& err,
                                    uint64_t& length, struct stat& seen,
                                    bool* missing = nullptr) {
  length = 0;
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    err = std::strerror(errno);
    return nullptr;
  }
  struct stat& st = seen;
  st = {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  uint64_t size = regular ? static_cast<uint64_t>(st.st_size) : 0;
  std::string head(regular ? std::min<uint64_t>(size, kArchiveHead) : 64, '\0');
  if (!ReadHead(fd, head, regular)) {
    err = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  length = size;
  // Read whole: the file holds no more than the head.
  bool whole = regular && head.size() == size;
  Format f = DetectFormat(std::string_view(head).substr(0, 64));
  if (regular) {
    switch (f) {
      case Format::Zip:
        if (whole) {
          ::close(fd);
          return OpenZipBytes(std::move(head), host, err);
        }
        return OpenZipFd(fd, size, std::move(head), host, err);
      case Format::Lzh:
      case Format::Arc:
      case Format::Zoo: {
        std::unique_ptr<Bytes> b;
        if (whole) {
          ::close(fd);
          b = WholeBytesOf(std::move(head));
        } else {
          b = FileBytesOf(fd, size, std::move(head));
        }
        if (f == Format::Lzh) return OpenLzhBytes(std::move(b));
        std::unique_ptr<Engine> e;
        if (f == Format::Arc)
          e = OpenArcBytes(std::move(b), host, err);
        else
          e = OpenZooBytes(std::move(b), err);
        if (e || err != kNotReadHere) return e;
        return OpenUnar(host, err);  // a method the reader leaves to unar
      }
      default:
        break;
    }
  }
  ::close(fd);
  switch (f) {
    case Format::Zip:
      return OpenZipFile(host, err);
    case Format::Lzh:
      return OpenLzhFile(host, err);
    case Format::Arj:
      return OpenArj(host, err);
    case Format::SevenZip:
      return OpenSevenZip(host, err);
    case Format::Arc:
      return OpenArcFamily(host, err);
    case Format::Rar:
      return OpenRar(host, err);
    case Format::Zoo: {
      std::unique_ptr<Engine> e = OpenZooFile(host, err);
      if (e || err != kNotReadHere) return e;
      return OpenUnar(host, err);  // a method the reader leaves to unar
    }
    default:
      return OpenUnar(host, err);
  }
}

const char* Refusal(Kind k) {
  switch (k) {
    case Kind::File:
      return nullptr;
    case Kind::Directory:
      return "is a directory";
    case Kind::Link:
      return "is a symbolic link";
    case Kind::Device:
      return "is a device";
    case Kind::Other:
      break;
  }
  return "is not a regular file";
}

// The host path of a DOS path without a drive, as written: where it names
// a file, that is the file the path's look-up finds (each component as
// written first). Empty for a path with a drive.
std::string AsWritten(std::string_view dospath) {
  if (dospath.empty() || (dospath.size() >= 2 && dospath[1] == ':')) return {};
  std::string host(dospath);
  for (char& c : host)
    if (c == '\\') c = '/';
  return host;
}

// In the archiver worker, the archive the last listing read, kept for the
// extraction from the same archive that follows it: an archive is opened,
// read and taken apart once for the two commands. It stands for the file
// while a look at the file finds it as the listing found it.
struct Kept {
  std::unique_ptr<Engine> engine;
  std::vector<Member> members;
  struct stat seen {};
  Personality who{};     // the archiver the listing ran as
  std::string who_name;  // its name, as its messages give it
};
Kept g_kept;

// The kept archive, taken, when the call extracts from `host` and `host` is
// still the file it was read from; whatever the call, it is kept for one
// call only.
bool TakeKept(const Call& c, const std::string& host, Kept& kept) {
  Kept last = std::move(g_kept);
  g_kept = Kept();
  struct stat st {};
  if (!c.extract || !last.engine || host.empty() ||
      ::stat(host.c_str(), &st) != 0 ||
      !(dos::FileLook::Of(st) == dos::FileLook::Of(last.seen)))
    return false;
  kept = std::move(last);
  return true;
}

// Extracts the member the call names from the archive `a` holds.
int ExtractFrom(const Call& c, const std::string& who, const Kept& a) {
  std::string err;
  std::string host;
  dos::TestPoint("archiver.extract");
  if (!IsPlainFileName(c.member))
    return Refuse(who, c.member + ": not a plain file name");
  const Member* m = SelectMember(a.members, c.member);
  if (!m) return Refuse(who, c.member + ": no such member");
  if (const char* why = Refusal(m->kind))
    return Refuse(who, m->name + " " + why);
  if (m->encrypted) return Refuse(who, m->name + " is encrypted");
  // The name as it is (or will be) in the current directory; a member made
  // in memory keeps the name it was asked by.
  std::string out = c.member;
  if (!memfiles::MakingInMemory() && dos::Resolve(c.member, host) == 0) {
    std::size_t slash = host.find_last_of('/');
    std::string base =
        slash == std::string::npos ? host : host.substr(slash + 1);
    if (IsPlainFileName(base)) out = base;
  }
  OutputFile file(out);
  if (!file.Open(err) || !a.engine->Extract(*m, file, err) || !file.Commit(err))
    return Fail(who, err);
  return 0;
}

int Run(const Call& c, const std::string& who) {
  std::string err;
  uint64_t length = 0;
  std::string host = AsWritten(c.archive);
  Kept a;
  if (memfiles::MakingInMemory() && TakeKept(c, host, a))
    return ExtractFrom(c, who, a);
  // A listing in the worker names the archive by its whole path: what its
  // engine reads later, for the extraction, is read wherever that runs.
  if (!c.extract && memfiles::MakingInMemory() && !host.empty() &&
      host[0] != '/')
    host = dos::GetDir() + "/" + host;
  bool missing = host.empty();
  if (!missing) a.engine = OpenArchive(host, err, length, a.seen, &missing);
  if (missing) {
    if (dos::Resolve(c.archive, host) != 0)
      return Fail(who, "path not found: " + c.archive);
    a.engine = OpenArchive(host, err, length, a.seen);
  }
  if (!a.engine || !a.engine->List(a.members, err))
    return Fail(who, c.archive + ": " + err);
  if (c.extract) return ExtractFrom(c, who, a);
  std::string listing = FormatListing(c.who, a.members, length);
  if (memfiles::MakingInMemory() && S_ISREG(a.seen.st_mode) && host[0] == '/') {
    a.who = c.who;
    a.who_name = who;
    g_kept = std::move(a);
  }
  if (dos::Write(g_out, listing.data(), listing.size()) == 0) return 0;
  return Fail(who,
              std::string("cannot write the listing: ") + std::strerror(errno));
}

}  // namespace
}  // namespace arc

void arc::ListingTo(int handle) { arc::g_out = handle; }

std::string arc::RunsUnder(std::string_view argv0) {
  std::size_t slash = argv0.find_last_of("/\\");
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  std::string name = arc::Upper(argv0);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

void arc::ForgetListed() { arc::g_kept = arc::Kept(); }

bool arc::ListedArchive(std::string& program, struct stat& seen) {
  if (!arc::g_kept.engine) return false;
  program = arc::ArchiverOf(arc::g_kept.who).name;
  seen = arc::g_kept.seen;
  return true;
}

int arc::ExtractFromListed(const std::string& member) {
  const arc::Kept& a = arc::g_kept;
  if (!a.engine || !arc::SelectMember(a.members, member)) return -1;
  arc::Call c;
  c.who = a.who;
  c.extract = true;
  c.member = member;
  return arc::ExtractFrom(c, a.who_name, a);
}

bool arc::IsExtraction(const std::vector<std::string>& words,
                       std::string& program, std::string& archive,
                       std::string& member) {
  if (words.empty() || words[0].find_first_of("\\/:") != std::string::npos)
    return false;
  arc::Personality p{};
  std::string name;
  if (!arc::PersonalityOf(words[0], p, name) || name != arc::Upper(words[0]))
    return false;
  std::vector<std::string_view> rest(words.begin() + 1, words.end());
  arc::Call call;
  if (!arc::ParseCall(p, rest, call) || !call.extract) return false;
  archive = arc::AsWritten(call.archive);
  if (archive.empty()) return false;
  program = name;
  member = call.member;
  return true;
}

int arc::Main(int argc, char** argv) {
  arc::Personality p{};
  std::string who;
  if (!arc::PersonalityOf(argc > 0 ? argv[0] : "", p, who)) {
    std::string msg = arc::RunsAs() + "\n";
    (void)!::write(2, msg.data(), msg.size());
    return 2;
  }
  std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  arc::Call call;
  if (!arc::ParseCall(p, words, call)) {
    std::string u = arc::UsageOf(p) + "\n";
    (void)!::write(2, u.data(), u.size());
    return 2;
  }
  return arc::Run(call, who);
}
