// The DOS directory search (FindFirst, FindNext) over a host directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/keepout.h"

namespace dos {

namespace {

bool LessNoCase(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return (unsigned char)x < (unsigned char)y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::set<std::string>& WarnedNames() {
  static std::set<std::string> names;
  return names;
}

// Passes an entry over with a note, once per entry and run.
void PassOver(const std::string& dir, const std::string& name,
              std::string_view why) {
  if (WarnedNames().insert(Join(dir, name)).second)
    Inform(name, std::string(why) + ", passed over", Tone::kWarning);
}

// A name DOS can hold: no control character, none of the characters a DOS
// name never has (so that nothing in it can act as a separator, a wildcard,
// a drive, a redirection or a download counter's bracket), and no blank: a
// list line ends its name at the first blank, so "A.ZIP X" would stand for
// A.ZIP there.
bool PlainDosName(std::string_view n) {
  for (char c : n) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;
    if (std::string_view(" \"*+,/:;<=>?[\\]|").find(c) !=
        std::string_view::npos)
      return false;
  }
  return true;
}

// The long names the search offers: those shorter than this (0: none).
std::size_t long_below = 0;

// Whether a long name holds only what a CP437 list shows as it is: the
// characters 21h to 7Eh (a byte beyond is the host's own encoding, shown as
// something else there; a blank would end the name in a list line).
bool AsciiName(std::string_view n) {
  for (char c : n) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  return true;
}

// Whether the search offers the long name `n`; a name it does not offer is
// passed over with a note. Without LONGNAMES none is offered, and `first`
// keeps the first of them in name order, for the one note of the run.
bool OffersLongName(const std::string& dir, const std::string& n,
                    std::string& first) {
  if (long_below == 0) {
    if (first.empty() || LessNoCase(n, first)) first = n;
    return false;
  }
  if (!PlainDosName(n)) {
    PassOver(dir, n, "not a plain DOS name");
    return false;
  }
  if (!AsciiName(n)) {
    PassOver(dir, n,
             "long name holding a character beyond ASCII letters, digits "
             "and punctuation");
    return false;
  }
  if (n.size() >= long_below) {
    PassOver(dir, n,
             "name of " + std::to_string(n.size()) +
                 " characters, not shorter than MAXLINELENGTH " +
                 std::to_string(long_below));
    return false;
  }
  return true;
}

// The one note of a run for the long names passed over without LONGNAMES,
// naming the first of them.
void NoteLongNames(const std::string& first) {
  static bool said = false;
  if (said || first.empty()) return;
  said = true;
  // Only informs: under --summary=changes it comes with its area's line.
  Inform(first,
         "name longer than 12 characters, passed over; so are all such "
         "names, with no further note (LONGNAMES in TULVEK.CFG offers them)",
         Tone::kWarning);
}

uint8_t AttrOf(const std::string& name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= Directory;
  else
    a |= Archive;
  if (!(st.st_mode & S_IWUSR)) a |= ReadOnly;
  if (!name.empty() && name[0] == '.') a |= Hidden;
  return a;
}

}  // namespace

struct SearchState {
  std::string dir;  // host directory
  int fd = -1;      // that directory, open for the looks at its entries
  std::vector<std::string> names;
  std::set<std::string> dirs;  // which of them are directories
  std::size_t next = 0;
  uint8_t attr = 0;
  SearchState() = default;
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;
  ~SearchState() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// Fills the record from the look at the entry `n`; false when the entry is
// none to offer: one of the run's own files, or changed into something
// else since the first step.
bool Fill(SearchRec& sr, const std::string& n, const struct stat& st) {
  if (keepout::Has(st.st_dev, st.st_ino)) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  sr.Attr = AttrOf(n, st);
  sr.Time = PackFromTime(st.st_mtime);
  sr.Size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(st.st_size);
  sr.Name = n;
  sr.HostSize = int64_t(st.st_size);
  sr.HostMtimeNs =
      int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  sr.HostIno = uint64_t(st.st_ino);
  sr.looked = true;
  return true;
}

// Offers the next entry still there whose attributes the mask admits. A
// search whose entries are looked at later offers each by its name and
// kind alone, as the first step saw them.
void Offer(SearchRec& sr) {
  SearchState& s = *sr.state;
  while (s.next < s.names.size()) {
    const std::string& n = s.names[s.next++];
    if (sr.look_later) {
      uint8_t a = s.dirs.count(n) ? Directory : Archive;
      if (!n.empty() && n[0] == '.') a |= Hidden;
      if (a & (Hidden | SysFile | Directory) & ~s.attr) continue;
      sr = SearchRec{a, 0, 0, n, 0, 0, 0, true, false, sr.state};
      DosError = 0;
      return;
    }
    struct stat st {};
    if (fstatat(s.fd, n.c_str(), &st, 0) != 0) continue;  // gone meanwhile
    if (!Fill(sr, n, st)) continue;
    if (sr.Attr & (Hidden | SysFile | Directory) & ~s.attr) continue;
    DosError = 0;
    return;
  }
  DosError = kNoMoreFiles;
}

}  // namespace

void OfferLongNames(std::size_t below) { long_below = below; }

void FindFirst(std::string_view mask, uint8_t attr, SearchRec& sr) {
  sr.state = std::make_shared<SearchState>();
  SearchState& s = *sr.state;
  s.attr = attr;
  std::size_t cut = mask.find_last_of("\\/");
  std::string_view dirpart, pattern = mask;
  if (cut != std::string_view::npos) {
    dirpart = mask.substr(0, cut + 1);
    pattern = mask.substr(cut + 1);
  } else if (mask.size() >= 2 && mask[1] == ':') {
    dirpart = mask.substr(0, 2);
    pattern = mask.substr(2);
  }
  std::string dir = ".";
  if (dirpart.empty() && HostInCurrentDir() != 0) {
    DosError = kPathNotFound;
    return;
  }
  if (!dirpart.empty()) {
    int rc = Resolve(dirpart, dir);
    if (rc != 0 || !IsDir(dir)) {
      DosError = kPathNotFound;
      return;
    }
  }
  s.dir = dir;
  if (pattern.empty()) {
    DosError = kFileNotFound;
    return;
  }
  s.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = s.fd < 0 ? nullptr : fdopendir(fcntl(s.fd, F_DUPFD_CLOEXEC, 0));
  if (!d) {
    int err = errno;
    DosError = err == ENOENT ? kPathNotFound : MapErrno(err);
    NoteFailure(dir == "." ? GetDir() : dir, err, DosError);
    return;
  }
  // Whether the entry `n` is one of the run's own files, looked at only
  // where that changes what is said or which twin stands for a name: the
  // entries offered are looked at when they are offered anyway.
  auto own = [&](const std::string& n) {
    struct stat st {};
    return fstatat(s.fd, n.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
           keepout::Has(st.st_dev, st.st_ino);
  };
  std::vector<std::string> dirs;
  std::string first_long;  // of the long names passed over without a note
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!MatchMask(pattern, n)) continue;
    // Directories are offered as such (the walk passes them over); of the
    // rest only regular files, a link to one counting. The entry's type
    // tells a plain file or directory; a link, or a type the directory
    // does not tell, is looked at.
    mode_t type = 0;
    switch (e->d_type) {
      case DT_REG:
        type = S_IFREG;
        break;
      case DT_DIR:
        type = S_IFDIR;
        break;
      case DT_FIFO:
        type = S_IFIFO;
        break;
      case DT_CHR:
        type = S_IFCHR;
        break;
      case DT_BLK:
        type = S_IFBLK;
        break;
      case DT_SOCK:
        type = S_IFSOCK;
        break;
      default: {
        struct stat st {};
        if (fstatat(s.fd, n.c_str(), &st, 0) == 0) type = st.st_mode & S_IFMT;
        break;
      }
    }
    if (S_ISDIR(type)) {
      if (!IsLongName(n)) dirs.push_back(n);
      continue;
    }
    // The run's own files are no entries, whatever their names: silently.
    const bool odd = IsLongName(n) || !PlainDosName(n);
    if (S_ISREG(type) && odd && own(n)) continue;
    if (IsLongName(n)) {
      if (!OffersLongName(dir, n, first_long)) continue;
    } else if (!PlainDosName(n)) {
      PassOver(dir, n, "not a plain DOS name");
      continue;
    }
    if (!S_ISREG(type)) {
      PassOver(dir, n, "not a regular file");
      continue;
    }
    s.names.push_back(n);
  }
  closedir(d);
  NoteLongNames(first_long);
  std::sort(s.names.begin(), s.names.end(), LessNoCase);
  // Two files whose names differ only in letter case are one DOS name: the
  // first in the walk's order stands for it. One of the run's own files
  // among them is no entry at all.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    if (kept > 0 && SameName(s.names[kept - 1], s.names[i])) {
      if (own(s.names[i])) continue;
      if (own(s.names[kept - 1])) {
        s.names[kept - 1] = s.names[i];
        continue;
      }
      PassOver(dir, s.names[i],
               "differs from " + s.names[kept - 1] + " only in letter case");
      continue;
    }
    s.names[kept++] = s.names[i];
  }
  s.names.resize(kept);
  // The directories join the files in the same order.
  s.dirs.insert(dirs.begin(), dirs.end());
  if (!dirs.empty()) {
    std::sort(dirs.begin(), dirs.end(), LessNoCase);
    const auto files = std::ptrdiff_t(s.names.size());
    s.names.insert(s.names.end(), dirs.begin(), dirs.end());
    std::inplace_merge(s.names.begin(), s.names.begin() + files, s.names.end(),
                       LessNoCase);
  }
  Offer(sr);
  if (DosError == kNoMoreFiles) DosError = kFileNotFound;
}

bool LookAtFound(SearchRec& sr) {
  if (sr.looked) return true;
  if (!sr.state || sr.state->fd < 0) return false;
  struct stat st {};
  // Gone meanwhile, or no entry to offer after all.
  if (fstatat(sr.state->fd, sr.Name.c_str(), &st, 0) != 0) return false;
  std::string n = sr.Name;
  return Fill(sr, n, st);
}

void FindNext(SearchRec& sr) {
  if (!sr.state) {
    DosError = kNoMoreFiles;
    return;
  }
  Offer(sr);
}

}  // namespace dos
