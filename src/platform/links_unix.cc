// Reaching a file without following a link someone else planted.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/links.h"

namespace dos::links {

namespace {

// Linux's own bound on the links one lookup follows.
constexpr int kMaxLinks = 40;

// The user a number stands for, as a note names them.
std::string UserName(uid_t uid) {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::string num = std::to_string(uid);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
    return std::string(found->pw_name) + " (" + num + ")";
  return "user " + num;
}

bool Trusted(uid_t uid) { return uid == 0 || uid == geteuid(); }

void Split(const std::string& path, std::deque<std::string>& parts) {
  std::deque<std::string> mine;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) mine.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  parts.insert(parts.begin(), mine.begin(), mine.end());
}

int Reopen(int& dir, const char* name) {
  int h = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (h < 0) return MapErrno(errno);
  if (dir >= 0) ::close(dir);
  dir = h;
  return 0;
}

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string Place::path() const { return JoinPath(dirpath, base); }

Place::~Place() {
  if (dir >= 0) ::close(dir);
}

void Refuse(const std::string& name, const std::string& what) {
  NoteText(Printable(ShownName(name)) + ": " + what);
  // Every refusal ends the run with error 5 (105 at the log): this note is
  // the one its stop gives.
  SetLastFailure({name, what, kAccessDenied, true});
}

int Reach(const std::string& host, Last last, Place& p) {
  if (p.dir >= 0) ::close(p.dir);
  p.dir = -1;
  p.exists = false;
  p.refused = false;
  p.base.clear();
  bool absolute = !host.empty() && host[0] == '/';
  p.dirpath = absolute ? "/" : "";
  if (!absolute) {
    if (int rc = HostInCurrentDir(); rc != 0) return rc;
  }
  if (int rc = Reopen(p.dir, absolute ? "/" : "."); rc != 0) return rc;
  std::deque<std::string> parts;
  Split(host, parts);
  int followed = 0;
  while (!parts.empty()) {
    std::string c = parts.front();
    parts.pop_front();
    bool at_end = parts.empty();
    if (c == "." && !at_end) continue;
    // The entry itself, pinned: the link read and the owner checked are
    // the ones found here, whatever replaces them meanwhile.
    int h = ::openat(p.dir, c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (h < 0) {
      int err = errno;
      if (err == ENOENT && at_end) {
        p.base = c;
        return 0;
      }
      return err == ENOENT ? kPathNotFound : MapErrno(err);
    }
    struct stat st {};
    if (fstat(h, &st) != 0) {
      int err = errno;
      ::close(h);
      return MapErrno(err);
    }
    if (S_ISLNK(st.st_mode) && !(at_end && last == Last::Keep)) {
      std::string shown = JoinPath(p.dirpath, c);
      if (!Trusted(st.st_uid)) {
        ::close(h);
        Refuse(shown, "a symbolic link owned by " + UserName(st.st_uid) +
                          ", neither root nor the user running tulvek: not "
                          "followed");
        p.refused = true;
        return kAccessDenied;
      }
      std::vector<char> target(4096);
      ssize_t n = readlinkat(h, "", target.data(), target.size());
      ::close(h);
      if (n <= 0 || std::size_t(n) >= target.size()) return kAccessDenied;
      if (++followed > kMaxLinks) {
        Refuse(shown, "too many symbolic links on the way");
        p.refused = true;
        return kAccessDenied;
      }
      std::string to(target.data(), std::size_t(n));
      if (to[0] == '/') {
        p.dirpath = "/";
        if (int rc = Reopen(p.dir, "/"); rc != 0) return rc;
      }
      if (to.back() == '/') to += '.';  // the directory itself
      Split(to, parts);
      continue;
    }
    if (at_end) {
      ::close(h);
      p.base = c;
      p.exists = true;
      p.st = st;
      return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(h);
      return kPathNotFound;
    }
    ::close(p.dir);
    p.dir = h;
    p.dirpath = JoinPath(p.dirpath, c);
  }
  // The path names a directory ("/" or ending in "."): the entry is ".".
  p.base = ".";
  p.exists = fstat(p.dir, &p.st) == 0;
  return 0;
}

int CheckHardLinks(const Place& p, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink <= 1 || st.st_uid == geteuid())
    return 0;
  struct stat dir {};
  if (fstat(p.dir, &dir) == 0 && dir.st_uid == st.st_uid) return 0;
  Refuse(p.path(), std::to_string(st.st_nlink) + " hard links, owned by " +
                       UserName(st.st_uid) +
                       ", neither the user running tulvek nor the owner of "
                       "its directory: not used");
  return kAccessDenied;
}

}  // namespace dos::links
