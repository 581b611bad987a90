// The archiver worker's wire: the commands the program sends and the answers
// the worker gives back, both ends in one format.
//
// A command: the directory its output goes to, as the program found it (one
// byte: 0 none, 1 a directory, 2 not one; then its device and inode, the
// length of the directory part as written and the part), the length of the
// name the program knows the current directory by (0: none) and the name,
// the count of the members the program expects to ask for after a listing
// and each one's length and name, then the command text.
//
// An answer: one byte (0 ran, 1 not run here), the count of held files, the
// length of the reason of a failure and the reason; then each held file:
// its name (its length first), its directory's device and inode ((0, 0):
// the current directory), its size and whether its bytes follow, then the
// bytes, or else its descriptor beside the answer. Then the count of the
// members extracted ahead (0: none, and nothing follows); when there are some,
// the archiver's name (its length first), the archive's device, inode, size,
// modification and change times in nanoseconds, and each member: its
// name, its failure and what it said (each its length first), whether it
// came out, then its size, whether its bytes follow, and the bytes or a
// descriptor as for a held file.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/memfiles.h"
#include "platform/worker_wire_unix.h"

namespace dos::wire {
namespace {

constexpr std::size_t kMaxAnswer = 1024;
// What the answer carries of the files held in memory; a larger one comes
// as an anonymous file's descriptor beside it.
constexpr std::size_t kMaxInline = std::size_t{56} << 10;
constexpr std::size_t kMaxHeldName = 255;
constexpr std::size_t kMaxHeld = 4;
constexpr std::size_t kMaxAhead = 5;
constexpr std::size_t kMaxFds = kMaxHeld + kMaxAhead;
constexpr std::size_t kMaxReply =
    1 + 1 + 2 + kMaxAnswer + kMaxHeld * (24 + kMaxHeldName) + 1 + 1 +
    kMaxHeldName + 40 +
    kMaxAhead * (1 + kMaxHeldName + 4 + 2 * kMaxAnswer + 6) + kMaxInline;

void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

uint64_t Get(std::string_view& in, int bytes) {
  uint64_t v = 0;
  if (in.size() < std::size_t(bytes)) {
    in = {};
    return 0;
  }
  for (int i = 0; i < bytes; ++i) v |= uint64_t(uint8_t(in[i])) << (8 * i);
  in.remove_prefix(std::size_t(bytes));
  return v;
}

// --- The worker's end ---

// A text of at most 255 bytes, its length in one byte first.
void PutShort(std::string& out, std::string_view text) {
  Put(out, text.size(), 1);
  out.append(text);
}

// A text of at most kMaxAnswer bytes, its length in two bytes first.
void PutText(std::string& out, std::string_view text) {
  if (text.size() > kMaxAnswer) text = text.substr(0, kMaxAnswer);
  Put(out, text.size(), 2);
  out.append(text);
}

bool GetText(std::string_view& in, int len_bytes, std::string& text) {
  std::size_t len = std::size_t(Get(in, len_bytes));
  if (in.size() < len) return false;
  text.assign(in.substr(0, len));
  in.remove_prefix(len);
  return true;
}

// Takes the output's directory and the expected members off the front of a
// command; false when the command does not begin as Command has it.
bool TakePlace(std::string_view& msg, std::vector<std::string>& names) {
  names.clear();
  memfiles::GivePlace({}, false, 0, 0);
  TakeCurrentDirName({});
  if (msg.empty()) return false;
  const char kind = msg[0];
  msg.remove_prefix(1);
  if (kind != 0) {
    if (msg.size() < 18) return false;
    uint64_t dev = Get(msg, 8);
    uint64_t ino = Get(msg, 8);
    std::size_t len = std::size_t(Get(msg, 2));
    if (msg.size() < len) return false;
    memfiles::GivePlace(msg.substr(0, len), kind == 1, dev, ino);
    msg.remove_prefix(len);
  }
  if (msg.size() < 2) return false;
  std::size_t len = std::size_t(Get(msg, 2));
  if (msg.size() < len) return false;
  TakeCurrentDirName(msg.substr(0, len));
  msg.remove_prefix(len);
  if (msg.empty()) return false;
  std::size_t count = std::size_t(Get(msg, 1));
  for (std::size_t i = 0; i < count; ++i) {
    std::string name;
    if (msg.empty() || !GetText(msg, 1, name)) return false;
    names.push_back(std::move(name));
  }
  return true;
}

// Sends `reply`, with the descriptors `fds`.
bool SendReply(const std::string& reply, const std::vector<int>& fds) {
  struct iovec iov = {const_cast<char*>(reply.data()), reply.size()};
  struct msghdr mh {};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(kMaxFds * sizeof(int))] = {};
  if (!fds.empty()) {
    mh.msg_control = control;
    mh.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    struct cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
  }
  ssize_t n;
  do n = sendmsg(kWorkerSocket, &mh, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == ssize_t(reply.size());
}

// An anonymous file holding `bytes`, for a held file too large for the
// answer; -1 when none can be made.
int InFile(const std::string& bytes) {
  int fd = memfd_create("tulvek-held", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t w = pwrite(fd, bytes.data() + at, bytes.size() - at, off_t(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      close(fd);
      return -1;
    }
    at += std::size_t(w);
  }
  return fd;
}

// Puts a file's size, whether its bytes follow and the bytes (as far as
// `room` lets them) into `reply`, or else its descriptor into `fds`; false
// when no descriptor can be made for it.
bool PutBytes(std::string& reply, const std::string& bytes, std::size_t& room,
              std::vector<int>& fds) {
  bool inline_bytes = bytes.size() <= room;
  int fd = inline_bytes ? -1 : InFile(bytes);
  if (!inline_bytes && fd < 0) return false;
  if (fd >= 0) fds.push_back(fd);
  Put(reply, bytes.size(), 4);
  reply += char(inline_bytes ? 1 : 0);
  if (inline_bytes) {
    reply += bytes;
    room -= bytes.size();
  }
  return true;
}

// The members extracted ahead, put into `reply`; false when their bytes
// cannot be handed over.
bool PutAhead(std::string& reply, const AheadAnswer& a, std::size_t& room,
              std::vector<int>& fds) {
  std::size_t count = 0;
  for (const AheadMember& m : a.members)
    if (count < kMaxAhead && m.name.size() <= kMaxHeldName) ++count;
  if (a.program.size() > kMaxHeldName) count = 0;
  reply += char(count);
  if (count == 0) return true;
  PutShort(reply, a.program);
  Put(reply, a.archive.dev, 8);
  Put(reply, a.archive.ino, 8);
  Put(reply, a.archive.size, 8);
  Put(reply, uint64_t(a.archive.mtime_ns), 8);
  Put(reply, uint64_t(a.archive.ctime_ns), 8);
  count = 0;
  for (const AheadMember& m : a.members) {
    if (count == kMaxAhead || m.name.size() > kMaxHeldName) continue;
    ++count;
    PutShort(reply, m.name);
    PutText(reply, m.failure);
    PutText(reply, m.said);
    reply += char(m.held ? 1 : 0);
    if (m.held && !PutBytes(reply, m.bytes, room, fds)) return false;
  }
  return true;
}

// --- The program's end ---

// Takes a file's bytes as PutBytes put them; false when they are not whole.
bool TakeBytes(std::string_view& in, const std::vector<int>& fds,
               std::size_t& next_fd, std::string& bytes) {
  std::size_t size = std::size_t(Get(in, 4));
  bool inline_bytes = Get(in, 1) != 0;
  if (inline_bytes) {
    if (in.size() < size) return false;
    bytes.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
  }
  if (next_fd == fds.size()) return false;
  int fd = fds[next_fd++];
  bytes.resize(size);
  std::size_t at = 0;
  while (at < size) {
    ssize_t r = pread(fd, bytes.data() + at, size - at, off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    at += std::size_t(r);
  }
  return true;
}

// Takes what an answer holds of the files held in memory; false when it is
// not whole.
bool TakeHeld(std::string_view& in, std::size_t count,
              const std::vector<int>& fds, std::size_t& next_fd,
              std::string_view output) {
  // The output's directory part as the command names it; "." for the
  // member, which is in the current directory.
  std::string_view base = output, dirpart = ".";
  std::size_t sep = output.find_last_of("\\/:");
  if (sep != std::string_view::npos) {
    base = output.substr(sep + 1);
    dirpart = output.substr(0, sep + 1);
    if (dirpart.size() > 1 && IsSep(dirpart.back()) &&
        dirpart[dirpart.size() - 2] != ':')
      dirpart.remove_suffix(1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::string name;
    if (!GetText(in, 2, name)) return false;
    uint64_t dir_dev = Get(in, 8);
    uint64_t dir_ino = Get(in, 8);
    auto bytes = std::make_shared<std::string>();
    if (!TakeBytes(in, fds, next_fd, *bytes)) return false;
    const bool is_output = !output.empty() && SameName(base, name);
    memfiles::Keep(std::move(name), dir_dev, dir_ino, is_output ? dirpart : ".",
                   std::move(bytes));
  }
  return true;
}

// Takes the members extracted ahead; false when they are not whole.
bool TakeAhead(std::string_view& in, const std::vector<int>& fds,
               std::size_t& next_fd, AheadAnswer& a) {
  a = AheadAnswer();
  if (in.empty()) return false;
  std::size_t count = std::size_t(Get(in, 1));
  if (count == 0) return true;
  if (!GetText(in, 1, a.program)) return false;
  a.archive.dev = Get(in, 8);
  a.archive.ino = Get(in, 8);
  a.archive.size = Get(in, 8);
  a.archive.mtime_ns = int64_t(Get(in, 8));
  a.archive.ctime_ns = int64_t(Get(in, 8));
  for (std::size_t i = 0; i < count; ++i) {
    AheadMember m;
    if (!GetText(in, 1, m.name) || !GetText(in, 2, m.failure) ||
        !GetText(in, 2, m.said) || in.empty())
      return false;
    m.held = Get(in, 1) != 0;
    if (m.held && !TakeBytes(in, fds, next_fd, m.bytes)) return false;
    a.members.push_back(std::move(m));
  }
  return true;
}

// The socket's wait for an answer, in milliseconds: the time limit, or
// what is left of it after an interruption.
long long g_timeout_ms = -1;

bool SetTimeout(int sock, long long ms) {
  if (ms == g_timeout_ms) return true;
  struct timeval tv = {time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
  if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return false;
  g_timeout_ms = ms;
  return true;
}

}  // namespace

std::size_t MaxReply() { return kMaxReply; }

[[noreturn]] void Serve(const WorkerRoute& route) {
  std::vector<char> buf(kMaxMessage + 1);
  std::vector<HeldOutput> held;
  std::vector<int> fds;
  std::vector<std::string> names;
  AheadAnswer ahead;
  std::string reply;
  for (;;) {
    ssize_t n = recv(kWorkerSocket, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    std::string_view msg(buf.data(), std::size_t(n));
    if (!TakePlace(msg, names)) _exit(1);
    std::string failure;
    held.clear();
    fds.clear();
    ahead = AheadAnswer();
    bool ran = route.run(msg, failure);
    if (ran && route.held) route.held(held);
    if (ran && route.ahead && !names.empty()) route.ahead(names, ahead);
    if (failure.size() > kMaxAnswer) failure.resize(kMaxAnswer);
    std::size_t count = 0, room = kMaxInline;
    for (const HeldOutput& h : held)
      if (count < kMaxHeld && h.name.size() <= kMaxHeldName) ++count;
    reply.clear();
    reply += char(ran ? 0 : 1);
    reply += char(count);
    Put(reply, failure.size(), 2);
    reply += failure;
    count = 0;
    for (const HeldOutput& h : held) {
      if (count == kMaxHeld || h.name.size() > kMaxHeldName) continue;
      ++count;
      PutText(reply, h.name);
      Put(reply, h.dir_dev, 8);
      Put(reply, h.dir_ino, 8);
      if (!PutBytes(reply, h.bytes, room, fds)) _exit(1);  // as a crash
    }
    if (!PutAhead(reply, ahead, room, fds)) _exit(1);
    bool sent = SendReply(reply, fds);
    for (int fd : fds) close(fd);
    if (!sent) _exit(0);
  }
}

std::string Command(std::string_view output, std::string_view cmdtext) {
  std::string head(1, '\0');
  bool dir = false;
  uint64_t dev = 0, ino = 0;
  std::string dirpart;
  if (memfiles::DirOfOutput(output, dir, dev, ino, dirpart)) {
    head[0] = dir ? 1 : 2;
    Put(head, dev, 8);
    Put(head, ino, 8);
    Put(head, dirpart.size(), 2);
    head += dirpart;
  }
  std::string here;
  if (!KnownCurrentDir(here) || here.size() > 0xFFFF) here.clear();
  Put(head, here.size(), 2);
  head += here;
  std::size_t count = 0;
  for (const std::string& name : ExpectedMembers())
    if (count < kMaxAhead && name.size() <= kMaxHeldName) ++count;
  head += char(count);
  count = 0;
  for (const std::string& name : ExpectedMembers()) {
    if (count == kMaxAhead || name.size() > kMaxHeldName) continue;
    ++count;
    PutShort(head, name);
  }
  head.append(cmdtext);
  return head;
}

bool Send(int sock, std::string_view msg) {
  ssize_t n;
  do n = send(sock, msg.data(), msg.size(), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == ssize_t(msg.size());
}

Outcome Await(int sock, bool fresh, long long limit_ms, std::string& failure,
              std::string_view output) {
  using Clock = std::chrono::steady_clock;
  if (fresh) g_timeout_ms = -1;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::milliseconds(limit_ms));
  static std::vector<char> answer(kMaxReply);
  long long left = limit_ms;
  for (;;) {
    if (left <= 0) return Outcome::Overran;
    if (!SetTimeout(sock, left)) return Outcome::Failed;
    struct iovec iov = {answer.data(), answer.size()};
    struct msghdr mh {};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(
        struct cmsghdr) char control[CMSG_SPACE(kMaxFds * sizeof(int))] = {};
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = recvmsg(sock, &mh, MSG_CMSG_CLOEXEC);
    std::vector<int> fds;
    for (struct cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&mh) : nullptr; c;
         c = CMSG_NXTHDR(&mh, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
        for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
             ++i) {
          int fd = -1;
          std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
          fds.push_back(fd);
        }
    Outcome o = Outcome::Failed;  // the worker has gone
    if (n >= 4 && !(mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
      std::string_view in(answer.data(), std::size_t(n));
      bool ran = Get(in, 1) == 0;
      std::size_t count = std::size_t(Get(in, 1));
      std::size_t len = std::size_t(Get(in, 2));
      if (in.size() >= len) {
        failure.assign(in.substr(0, len));
        in.remove_prefix(len);
        std::size_t next_fd = 0;
        AheadAnswer ahead;
        o = !ran ? Outcome::Declined
            : TakeHeld(in, count, fds, next_fd, output) &&
                    TakeAhead(in, fds, next_fd, ahead)
                ? Outcome::Ran
                : Outcome::Failed;
        if (o == Outcome::Failed) memfiles::ForgetAll();
        if (o == Outcome::Ran) KeepAhead(std::move(ahead));
      }
    }
    for (int fd : fds) close(fd);
    if (n < 0 && errno == EINTR) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                   Clock::now())
                 .count();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return Outcome::Overran;
    return o;
  }
}

}  // namespace dos::wire
