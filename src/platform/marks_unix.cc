// File marks: what a file was when it was read (its inode, size, change
// time and a digest of its bytes), and whether it is still that file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxh_x86dispatch.h>  // the vector unit the processor has
#include <xxhash.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

struct DigestState {
  DigestState() : s(XXH3_createState()) { XXH3_64bits_reset(s); }
  ~DigestState() { XXH3_freeState(s); }
  DigestState(const DigestState&) = delete;
  DigestState& operator=(const DigestState&) = delete;
  XXH3_state_t* s;
};

namespace {

int64_t ChangeTime(const struct stat& st) {
  return int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

int64_t Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// How far apart two changes of a file may lie and still get one change
// time. The kernel stamps a change with its clock tick (at most 10 ms on
// Linux); a file system that keeps whole seconds (FAT keeps two) shows
// itself by a change time without nanoseconds.
int64_t Granularity(int64_t ctime) {
  return ctime % 1'000'000'000 == 0 ? 2'000'000'000 : 10'000'000;
}

// Whether the file `st` describes is, without reading it, the one whose
// bytes the mark holds: the same inode, size and change time, and that
// change time older by a whole tick than the read. A change within the
// tick of the read could keep the change time it saw (the racy case), so
// such a file is read back.
bool Unchanged(const struct stat& st, const FileMark& m) {
  return m.read_at != 0 && uint64_t(st.st_dev) == m.dev &&
         uint64_t(st.st_ino) == m.ino && int64_t(st.st_size) == m.size &&
         ChangeTime(st) == m.ctime &&
         m.ctime <= m.read_at - Granularity(m.ctime);
}

}  // namespace

Look CompareToMark(int h, const FileMark& m, std::string& more) {
  more.clear();
  struct stat st {};
  if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < m.size)
    return Look::Changed;
  if (Unchanged(st, m)) return Look::Same;
  DigestState d;
  std::vector<char> buf(1 << 16);
  int64_t at = 0;
  while (at < m.size) {
    std::size_t want = std::size_t(
        m.size - at < int64_t(buf.size()) ? m.size - at : int64_t(buf.size()));
    ssize_t k = ::pread(h, buf.data(), want, off_t(at));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return Look::Changed;
    XXH3_64bits_update(d.s, buf.data(), std::size_t(k));
    at += k;
  }
  if (XXH3_64bits_digest(d.s) != XXH3_64bits_digest(m.state->s))
    return Look::Changed;
  for (;;) {
    ssize_t k = ::pread(h, buf.data(), buf.size(), off_t(at));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return Look::Changed;
    if (k == 0) break;
    more.append(buf.data(), std::size_t(k));
    at += k;
  }
  return more.empty() ? Look::Same : Look::Grown;
}

bool SameAsSeen(const std::string& path, const FileMark& m) {
  if (!m.valid) return true;
  // A link put in its place is a change, and is not read through.
  int h = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (h < 0) return false;
  struct stat st {};
  bool same = fstat(h, &st) == 0 && S_ISREG(st.st_mode) &&
              uint64_t(st.st_dev) == m.dev && uint64_t(st.st_ino) == m.ino &&
              int64_t(st.st_size) == m.size;
  if (same) {
    DigestState d;
    std::vector<char> buf(1 << 16);
    int64_t total = 0;
    for (;;) {
      std::size_t got = 0;
      if (Read(h, buf.data(), buf.size(), got) != 0) {
        same = false;
        break;
      }
      if (got == 0) break;
      total += int64_t(got);
      XXH3_64bits_update(d.s, buf.data(), got);
    }
    same = same && total == m.size &&
           XXH3_64bits_digest(d.s) == XXH3_64bits_digest(m.state->s);
  }
  ::close(h);
  return same;
}

void MarkOpen(int fd, FileMark& m) {
  m = FileMark();
  // Taken first: a change after it gets a later change time (unless it
  // comes within the tick of one before it).
  int64_t now = Now();
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  m.valid = true;
  m.read_at = now;
  m.dev = uint64_t(st.st_dev);
  m.ino = uint64_t(st.st_ino);
  m.state = std::make_shared<DigestState>();
  m.ctime = ChangeTime(st);
}

void MarkBytes(FileMark& m, const char* data, std::size_t n) {
  if (!m.state) return;
  XXH3_64bits_update(m.state->s, data, n);
  m.size += int64_t(n);
  if (n > 0) m.last = data[n - 1];
}

Look LookAt(int fd, const FileMark& m, std::string& more) {
  more.clear();
  if (!m.valid) return Look::Same;
  struct stat st {};
  if (fstat(fd, &st) != 0 || uint64_t(st.st_dev) != m.dev ||
      uint64_t(st.st_ino) != m.ino)
    return Look::Changed;
  Look l = CompareToMark(fd, m, more);
  // The same bytes written anew: a rewrite that may not be over yet.
  if (l == Look::Same && ChangeTime(st) != m.ctime) return Look::Changed;
  return l;
}

Look LookAgain(int old, const FileMark& seen, std::string& more) {
  more.clear();
  if (old < 0 || !seen.valid) return Look::Same;
  return CompareToMark(old, seen, more);
}

void MarkReplaced(const Replacement& r, FileMark& m) {
  m = FileMark();
  m.valid = true;
  m.dev = r.dev;
  m.ino = r.ino;
  m.state = std::make_shared<DigestState>();
}

bool MarkHolds(const FileMark& m, const std::vector<std::string_view>& parts) {
  int64_t size = 0;
  for (std::string_view p : parts) size += int64_t(p.size());
  if (!m.valid || !m.state || m.size != size) return false;
  DigestState d;
  for (std::string_view p : parts) XXH3_64bits_update(d.s, p.data(), p.size());
  return XXH3_64bits_digest(d.s) == XXH3_64bits_digest(m.state->s);
}

bool StoodStill(const FileMark& m, int64_t ms) {
  return m.valid && m.read_at != 0 &&
         m.read_at - m.ctime > ms * 1'000'000 + Granularity(m.ctime);
}

}  // namespace dos
