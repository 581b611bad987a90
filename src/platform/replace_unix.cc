// Replacing a file whole: the new file made beside it, its check against
// the mark of what was read, and its exchange or copy into place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/keepout.h"
#include "platform/lease.h"
#include "platform/links.h"
#include "platform/testpoint.h"

namespace dos {

namespace {

int Code(int err, const std::string& host) {
  if (err == ENOENT) {
    std::size_t s = host.find_last_of('/');
    struct stat st {};
    if (s != std::string::npos && s > 0 &&
        !(stat(host.substr(0, s).c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      return kPathNotFound;
    return kFileNotFound;
  }
  return MapErrno(err);
}

// The code of a failure met at `host`, recorded under the name `named`.
int Failed(int err, const std::string& host, const std::string& named) {
  return NoteFailure(named, err, Code(err, host));
}

void SplitHost(const std::string& host, std::string& dir, std::string& base) {
  std::size_t s = host.find_last_of('/');
  if (s == std::string::npos) {
    dir = ".";
    base = host;
  } else {
    dir = s == 0 ? "/" : host.substr(0, s);
    base = host.substr(s + 1);
  }
}

// A name as a note on standard error shows it: control bytes as "?".
std::string Shown(std::string_view name) { return Printable(ShownName(name)); }

// The target a list path names: a symbolic link is followed to its file,
// when the runner or root owns it (links.h).
int Target(std::string_view dospath, links::Place& p) {
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  return links::Reach(host, links::Last::Follow, p);
}

std::string BaseOf(const std::string& path) {
  std::size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

// A replacement named relative to the current directory is reached from
// where the run stands: the host is brought there first. One it cannot
// enter leaves the host where it stands, where the replacement's directory
// and file are not the ones made (PinDir, the file's own look), so nothing
// is renamed or copied there.
void FromHere(const Replacement& r) {
  if (!r.tmp.empty() && r.tmp[0] != '/') (void)HostInCurrentDir();
}

// The directory the replacement was made in, opened again and checked to
// be that one: what is renamed or copied there is not steered elsewhere by
// a directory swapped for a link meanwhile. -1 when it is not.
int PinDir(const Replacement& r) {
  std::string dir, base;
  SplitHost(r.tmp, dir, base);
  int d = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (d >= 0 && (fstat(d, &st) != 0 || uint64_t(st.st_dev) != r.dir_dev ||
                 uint64_t(st.st_ino) != r.dir_ino)) {
    ::close(d);
    d = -1;
  }
  return d;
}

// The name a replacement has once it is complete and is being copied over
// its file in place.
std::string FullName(const std::string& tmp) {
  std::size_t k = tmp.rfind(".new-");
  return tmp.substr(0, k) + ".full-" + tmp.substr(k + 5);
}

// Copies the complete replacement over the file it replaces, in place, and
// syncs it; the replacement goes once the copy is on disk. With `lease`,
// under a write lease on the file: `busy` when another process has it open
// (nothing done), `unleased` when none can be had (copied without).
int CopyInPlace(const Replacement& r, const FileMark* seen, bool& busy,
                bool& unleased) {
  busy = unleased = false;
  // Only the very file that was read is written over: never a link or
  // another file put in its place.
  int dir = PinDir(r);
  int out = dir < 0 ? -1
                    : ::openat(dir, BaseOf(r.dest).c_str(),
                               O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  int err = errno;
  if (dir >= 0) ::close(dir);
  struct stat st {};
  if (out < 0 || fstat(out, &st) != 0 || !S_ISREG(st.st_mode) ||
      uint64_t(st.st_dev) != r.dev || uint64_t(st.st_ino) != r.ino) {
    int code = out < 0 && dir >= 0 && err != ELOOP ? MapErrno(err, true)
                                                   : kAccessDenied;
    if (out >= 0) ::close(out);
    ::unlink(r.tmp.c_str());
    return code;
  }
  if (seen) {
    lease::Outcome l = lease::TakeWrite(out);
    std::string more;
    if (l == lease::Outcome::WriterOpen ||
        CompareToMark(out, *seen, more) != Look::Same) {
      lease::Release(out);
      ::close(out);
      busy = true;
      return 0;
    }
    unleased = l != lease::Outcome::Granted;
  }
  std::string full = FullName(r.tmp);
  if (::rename(r.tmp.c_str(), full.c_str()) != 0) {
    int code = MapErrno(errno, true);
    ::unlink(r.tmp.c_str());
    lease::Release(out);
    ::close(out);
    return code;
  }
  int in = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    lease::Release(out);
    ::close(out);
    return MapErrno(errno);
  }
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
  std::vector<char> buf(1 << 16);
  int64_t total = 0;
  int rc = 0;
  for (;;) {
    std::size_t got = 0;
    rc = Read(in, buf.data(), buf.size(), got);
    if (rc != 0 || got == 0) break;
    rc = Write(out, buf.data(), got);
    if (rc != 0) break;
    total += int64_t(got);
    TestFault("list-copy");
  }
  if (rc == 0 && ftruncate(out, off_t(total)) != 0) rc = MapErrno(errno, true);
  if (rc == 0) rc = Sync(out);
  lease::Release(out);
  int c = Close(out);
  if (rc == 0) rc = c;
  ::close(in);
  // A failed copy leaves the complete replacement for the next run to
  // name.
  if (rc == 0) ::unlink(full.c_str());
  return rc;
}

}  // namespace

Look LookAtReplaced(const Replacement& r, const FileMark& seen, int& old,
                    std::string& more) {
  FromHere(r);
  more.clear();
  TestPoint("list-compare");
  if (!seen.valid) return Look::Same;
  // A link put in the list's place meanwhile is a change, never followed.
  int h =
      ::open(r.dest.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (h < 0) return Look::Changed;
  struct stat st {};
  Look l = Look::Changed;
  if (fstat(h, &st) == 0 && uint64_t(st.st_dev) == seen.dev &&
      uint64_t(st.st_ino) == seen.ino)
    l = CompareToMark(h, seen, more);
  if (l == Look::Changed) {
    ::close(h);
    return l;
  }
  if (old >= 0) ::close(old);
  old = h;
  return l;
}

int AppendToReplaced(const Replacement& r, const char* data, std::size_t n) {
  FromHere(r);
  int h = ::open(r.dest.c_str(),
                 O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (h < 0) return MapErrno(errno, true);
  struct stat st {};
  int rc = 0;
  if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode) ||
      uint64_t(st.st_dev) != r.dev || uint64_t(st.st_ino) != r.ino)
    rc = kAccessDenied;
  if (rc == 0) rc = Write(h, data, n);
  if (rc == 0) rc = Sync(h);
  int c = Close(h);
  return rc == 0 ? c : rc;
}

namespace {

// Makes the new file beside `dest` (a host path) in the directory `p`
// reached, named so that a walk never offers it.
int MakeBeside(const links::Place& p, int& h, Replacement& r) {
  struct stat dir {};
  if (fstat(p.dir, &dir) != 0) return MapErrno(errno);
  std::string tmpl = links::JoinPath(p.dirpath, "." + p.base + ".new-XXXXXX");
  h = mkostemp(tmpl.data(), O_CLOEXEC);
  if (h < 0) return Failed(errno, p.path(), p.dirpath);  // the directory failed
  // Made where the walk reached, not where a directory swapped meanwhile
  // leads.
  struct stat mine {};
  struct stat there {};
  if (fstat(h, &mine) != 0 ||
      fstatat(p.dir, BaseOf(tmpl).c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      there.st_dev != mine.st_dev || there.st_ino != mine.st_ino) {
    ::unlink(tmpl.c_str());
    ::close(h);
    h = -1;
    return kAccessDenied;
  }
  r.dev = uint64_t(mine.st_dev);
  r.ino = uint64_t(mine.st_ino);
  r.dir_dev = uint64_t(dir.st_dev);
  r.dir_ino = uint64_t(dir.st_ino);
  r.tmp = tmpl;
  r.dest = p.path();
  return 0;
}

// Removes the unfinished new files of `p` that a stopped run left (only
// while the directory is locked, so no other run is writing one).
void RemoveUnfinished(const links::Place& p, const std::string& what) {
  std::string prefix = "." + p.base + ".new-";
  int h = ::openat(p.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = h < 0 ? nullptr : fdopendir(h);
  if (!d) {
    if (h >= 0) ::close(h);
    return;
  }
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() != prefix.size() + 6 || n.compare(0, prefix.size(), prefix))
      continue;
    struct stat st {};
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && ::unlinkat(dirfd(d), n.c_str(), 0) == 0)
      NoteText("removed " + Shown(links::JoinPath(p.dirpath, n)) + ", " + what +
               " of a run that was stopped");
  }
  closedir(d);
}

}  // namespace

int CreateReplacement(std::string_view dospath, int& fd, Replacement& r) {
  fd = -1;
  r = Replacement();
  links::Place p;
  int rc = Target(dospath, p);
  if (rc != 0) return rc;
  bool exists = p.exists;
  const struct stat& st = p.st;
  if (exists && !S_ISREG(st.st_mode))
    return NoteFailure(p.path(), 0, kAccessDenied);
  if (exists) {
    if (int hl = links::CheckHardLinks(p, st); hl != 0) return hl;
  }
  struct stat dir {};
  if (fstat(p.dir, &dir) != 0) return MapErrno(errno);
  if (!Locked(dir)) {
    // A list another program made a link to elsewhere meanwhile.
    links::Refuse(p.path(),
                  "now lies in a directory this run has not locked: not "
                  "written");
    return kAccessDenied;
  }
  int h = -1;
  rc = MakeBeside(p, h, r);
  if (rc != 0) return rc;
  struct stat mine {};
  fstat(h, &mine);
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
    if (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) {
      if (fchown(h, st.st_uid, st.st_gid) != 0) {
        // Refused by the file system or the user's rights: no error.
      }
      fstat(h, &mine);
    }
    r.in_place =
        mine.st_uid != st.st_uid || mine.st_gid != st.st_gid || st.st_nlink > 1;
    if (r.in_place) {
      r.dev = uint64_t(st.st_dev);
      r.ino = uint64_t(st.st_ino);
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(h, mode) != 0) {
    // Keep the default mode of the new file.
  }
  fd = h;
  return 0;
}

int CreateCopy(std::string_view dospath, int like, int& fd, Replacement& r) {
  fd = -1;
  r = Replacement();
  std::string host;
  int rc = Resolve(dospath, host);
  if (rc != 0) return rc;
  // A link at the copy's name is replaced, never followed.
  links::Place p;
  rc = links::Reach(host, links::Last::Keep, p);
  if (rc != 0) return rc;
  if (p.exists && S_ISDIR(p.st.st_mode)) return kAccessDenied;
  struct stat st {};
  if (fstat(like, &st) != 0) return MapErrno(errno);
  struct stat dir {};
  if (fstat(p.dir, &dir) == 0 && LockedListDir(dir))
    RemoveUnfinished(p, "an unfinished copy");
  int h = -1;
  rc = MakeBeside(p, h, r);
  if (rc != 0) return rc;
  mode_t mode = st.st_mode & 0777;
  struct stat mine {};
  if (fchown(h, st.st_uid, st.st_gid) != 0 &&
      fchown(h, uid_t(-1), st.st_gid) != 0) {
    // Not allowed to this user: the copy stays the runner's.
  }
  fstat(h, &mine);
  // A group the copy could not be given gets none of the group's rights:
  // the copy is never readable by more users than the file.
  if (mine.st_gid != st.st_gid) mode &= ~mode_t(070);
  if (fchmod(h, mode) != 0) {
    ::close(h);
    DropReplacement(r);
    return MapErrno(errno);
  }
  fd = h;
  return 0;
}

int CopySparse(int from, int to) {
  struct stat st {};
  if (fstat(from, &st) != 0) return MapErrno(errno);
  std::vector<char> buf(1 << 16);
  off_t end = st.st_size;
  off_t at = 0;
  while (at < end) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (errno != EINVAL && errno != ENOTSUP) return MapErrno(errno);
      data = at;  // no holes known here: copied whole
    }
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0) hole = end;
    if (lseek(from, data, SEEK_SET) < 0 || lseek(to, data, SEEK_SET) < 0)
      return MapErrno(errno);
    for (off_t left = hole - data; left > 0;) {
      std::size_t got = 0;
      int rc =
          Read(from, buf.data(),
               std::size_t(left < off_t(buf.size()) ? left : buf.size()), got);
      if (rc != 0) return rc;
      if (got == 0) {
        end = data;  // the file got shorter meanwhile
        break;
      }
      rc = Write(to, buf.data(), got);
      if (rc != 0) return rc;
      left -= off_t(got);
      data += off_t(got);
    }
    at = hole > data ? hole : data;
  }
  // The holes at its end, as long as the file.
  return ftruncate(to, end) != 0 ? MapErrno(errno, true) : 0;
}

int CommitReplacement(const Replacement& r, const FileMark* seen,
                      bool& changed) {
  FromHere(r);
  changed = false;
  if (seen) {
    TestPoint("list-compare");
    if (!SameAsSeen(r.dest, *seen)) {
      ::unlink(r.tmp.c_str());
      changed = true;
      return 0;
    }
  }
  if (r.in_place) {
    bool busy = false, unleased = false;
    return CopyInPlace(r, nullptr, busy, unleased);
  }
  int dir = PinDir(r);
  if (dir < 0) {
    ::unlink(r.tmp.c_str());
    return kAccessDenied;
  }
  // The new file is the run's own as the old one was: the directory search,
  // which looks at an entry only when it offers it, passes it over too.
  struct stat made {};
  const bool looked =
      fstatat(dir, BaseOf(r.tmp).c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0;
  int moved =
      ::renameat(dir, BaseOf(r.tmp).c_str(), dir, BaseOf(r.dest).c_str());
  int err = errno;
  ::close(dir);
  if (moved != 0) {
    int code = MapErrno(err, true);
    ::unlink(r.tmp.c_str());
    return code;
  }
  if (looked) keepout::Add(uint64_t(made.st_dev), uint64_t(made.st_ino));
  // The directory is not synced: until it is written out a power cut
  // brings back the old list, whole, which is as good.
  return 0;
}

int ExchangeReplacement(const Replacement& r, int leased, bool& other) {
  FromHere(r);
  other = false;
  int dir = PinDir(r);
  if (dir < 0) {
    ::unlink(r.tmp.c_str());
    return kAccessDenied;
  }
  std::string tmp = BaseOf(r.tmp), dest = BaseOf(r.dest);
  struct stat made {};
  const bool looked =
      fstatat(dir, tmp.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0;
  bool swapped = false;
  int rc = lease::Exchange(dir, tmp, dest, swapped);
  if (rc != 0) {
    ::close(dir);
    ::unlink(r.tmp.c_str());
    return rc;
  }
  if (swapped) {
    struct stat out {
    }, leased_st{};
    bool same = fstatat(dir, tmp.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
                fstat(leased, &leased_st) == 0 &&
                out.st_dev == leased_st.st_dev &&
                out.st_ino == leased_st.st_ino;
    if (!same) {
      // Put back as it stood: the other file is the list again.
      bool back = false;
      rc = lease::Exchange(dir, tmp, dest, back);
      ::close(dir);
      if (rc != 0) return rc;
      other = true;
      return 0;
    }
    // The old list, kept open by the run as long as it needs it.
    ::unlinkat(dir, tmp.c_str(), 0);
  }
  ::close(dir);
  if (looked) keepout::Add(uint64_t(made.st_dev), uint64_t(made.st_ino));
  return 0;
}

int CopyInPlaceLeased(const Replacement& r, const FileMark& seen, bool& busy,
                      bool& unleased) {
  FromHere(r);
  return CopyInPlace(r, &seen, busy, unleased);
}

void DropReplacement(const Replacement& r) {
  FromHere(r);
  if (!r.tmp.empty()) ::unlink(r.tmp.c_str());
}

void NoteLeftReplacements(std::string_view dospath) {
  std::string host, dir, base;
  links::Place place;
  if (Target(dospath, place) != 0) return;
  host = place.path();
  SplitHost(host, dir, base);
  std::string prefix = "." + base + ".full-";
  std::string unfinished = "." + base + ".new-";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // A new list that a stopped run had not finished: while this run holds
    // the directory's lock no other run writes one, so it goes.
    if (n.size() == unfinished.size() + 6 &&
        n.compare(0, unfinished.size(), unfinished) == 0) {
      std::string p = dir + "/" + n;
      struct stat st {};
      if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::unlink(p.c_str()) == 0)
        NoteText("removed " + Shown(p) +
                 ", an unfinished new list of a run that was stopped");
      continue;
    }
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    NoteText("warning: " + Shown(dir + "/" + n) +
             ": a complete new list, left by a run that was stopped while it "
             "copied it over " +
             Shown(host) +
             "; that list may be damaged: compare the two and keep the right "
             "one");
  }
  closedir(d);
}

}  // namespace dos
