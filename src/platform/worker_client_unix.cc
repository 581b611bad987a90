// The archiver worker's process: forked once, fed one command at a time over
// a socket, held to the time limit, ended and reaped.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dircache.h"
#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/limits_unix.h"
#include "platform/stops_unix.h"
#include "platform/testpoint.h"
#include "platform/worker_client.h"

namespace dos {
namespace {

WorkerRoute g_route{};
pid_t g_pid = -1;  // the worker, leader of a process group of its own
int g_sock = -1;

// In the worker: its end of the socket, every other inherited descriptor
// but the standard three closed.
constexpr int kWorkerSocket = 3;
constexpr std::size_t kMaxMessage = 60000;
constexpr std::size_t kMaxAnswer = 1024;
// What the answer carries of the files held in memory; a larger one comes
// as an anonymous file's descriptor beside it.
constexpr std::size_t kMaxInline = std::size_t{56} << 10;
constexpr std::size_t kMaxHeldName = 255;
constexpr std::size_t kMaxHeld = 4;
constexpr std::size_t kMaxReply =
    1 + 1 + 2 + kMaxAnswer + kMaxHeld * (24 + kMaxHeldName) + kMaxInline;

enum class Outcome { Ran, Declined, Failed, Overran };

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const struct stat* OwnInterpreter() {
  static struct stat st {};
  static const bool ok =
      stat((DosDirectory() + "/COMMAND.COM").c_str(), &st) == 0;
  return ok ? &st : nullptr;
}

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

// Sends `reply`, with the descriptors `fds`.
bool SendReply(const std::string& reply, const std::vector<int>& fds) {
  struct iovec iov = {const_cast<char*>(reply.data()), reply.size()};
  struct msghdr mh {};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(kMaxHeld * sizeof(int))] = {};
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

// The worker's life: a command in, run in the directory the run stands in
// (the two share it), an answer back: one byte (0 ran, 1 not run here), the
// count of held files, the length of the reason of a failure and the
// reason; then each held file: its name's length and its size, its
// directory's device and inode, whether its bytes follow, its name and
// the bytes, or else its descriptor beside the answer. Ends when the
// socket closes.
bool TakePlace(std::string_view& msg);

[[noreturn]] void Serve() {
  std::vector<char> buf(kMaxMessage + 1);
  std::vector<HeldOutput> held;
  std::vector<int> fds;
  std::string reply;
  for (;;) {
    ssize_t n = recv(kWorkerSocket, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    std::string_view msg(buf.data(), std::size_t(n));
    if (!TakePlace(msg)) _exit(1);
    std::string failure;
    held.clear();
    fds.clear();
    bool ran = g_route.run(msg, failure);
    if (ran && g_route.held) g_route.held(held);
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
      bool inline_bytes = h.bytes.size() <= room;
      int fd = inline_bytes ? -1 : InFile(h.bytes);
      if (!inline_bytes && fd < 0) _exit(1);  // as a crash: nothing held
      if (fd >= 0) fds.push_back(fd);
      Put(reply, h.name.size(), 2);
      Put(reply, h.bytes.size(), 4);
      Put(reply, h.dir_dev, 8);
      Put(reply, h.dir_ino, 8);
      reply += char(inline_bytes ? 1 : 0);
      reply += h.name;
      if (inline_bytes) {
        reply += h.bytes;
        room -= h.bytes.size();
      }
    }
    bool sent = SendReply(reply, fds);
    for (int fd : fds) close(fd);
    if (!sent) _exit(0);
  }
}

// The files the last command held in memory, as the program has them.
struct Held {
  std::string name;  // its name in its directory
  uint64_t dir_dev = 0;
  uint64_t dir_ino = 0;
  std::shared_ptr<std::string> bytes;
};
std::vector<Held> g_held;

// Directories looked up for them: a DOS directory part as written, while
// the current directory is the one of `generation`.
struct DirSeen {
  std::string dirpart;
  uint64_t generation = 0;
  bool dir = false;
  uint64_t dev = 0;
  uint64_t ino = 0;
};
std::vector<DirSeen> g_dirs;
// In the worker: the directory of the command's output as the program
// found it, sent with the command (the two share the current directory).
DirSeen g_place;
bool g_place_given = false;

// `dospath` split into its last component and its directory part, as
// written ("." for none; "T\" is the directory T; a root keeps its mark).
void SplitDosPath(std::string_view dospath, std::string_view& base,
                  std::string_view& dirpart) {
  std::size_t sep = dospath.find_last_of("\\/:");
  base = sep == std::string_view::npos ? dospath : dospath.substr(sep + 1);
  dirpart = sep == std::string_view::npos ? "." : dospath.substr(0, sep + 1);
  if (dirpart.size() > 1 && IsSep(dirpart.back()) &&
      dirpart[dirpart.size() - 2] != ':')
    dirpart.remove_suffix(1);
}

void SeeDir(std::string_view dirpart, bool dir, uint64_t dev, uint64_t ino) {
  g_dirs.push_back({std::string(dirpart), DirGeneration(), dir, dev, ino});
}

// The directory `dirpart` names now: looked up once while the current
// directory stays.
const DirSeen& DirOf(std::string_view dirpart) {
  for (const DirSeen& d : g_dirs)
    if (d.generation == DirGeneration() && d.dirpart == dirpart) return d;
  std::string host;
  struct stat st {};
  bool dir = false;
  if (ResolveSeen(dirpart, host, &st) == 0) {
    // The look that found it tells a directory; "." and ".." and a link
    // are looked at where they lead.
    dir = S_ISDIR(st.st_mode) ||
          (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
  SeeDir(dirpart, dir, uint64_t(st.st_dev), uint64_t(st.st_ino));
  return g_dirs.back();
}

// What goes before a command: the directory its output goes to, as this
// program finds it now (looked up once while the current directory stays),
// so that the worker need not look again; or nothing where it has none.
std::string PlaceOf(std::string_view output) {
  std::string head(1, '\0');
  if (output.empty()) return head;
  std::string_view base, dirpart;
  SplitDosPath(output, base, dirpart);
  const DirSeen& d = DirOf(dirpart);
  head[0] = d.dir ? 1 : 2;
  Put(head, d.dev, 8);
  Put(head, d.ino, 8);
  Put(head, dirpart.size(), 2);
  head.append(dirpart);
  return head;
}

// In the worker: takes the output's directory off the front of a command;
// false when the command does not begin as PlaceOf has it.
bool TakePlace(std::string_view& msg) {
  g_place_given = false;
  if (msg.empty()) return false;
  const char kind = msg[0];
  msg.remove_prefix(1);
  if (kind == 0) return true;
  if (msg.size() < 18) return false;
  g_place.dir = kind == 1;
  g_place.dev = Get(msg, 8);
  g_place.ino = Get(msg, 8);
  std::size_t len = std::size_t(Get(msg, 2));
  if (msg.size() < len) return false;
  g_place.dirpart.assign(msg.substr(0, len));
  msg.remove_prefix(len);
  g_place_given = true;
  return true;
}

// Takes what an answer holds of the files held in memory; false when it is
// not whole.
bool TakeHeld(std::string_view in, std::size_t count, std::vector<int>& fds,
              std::string_view output) {
  std::size_t next_fd = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t name_len = std::size_t(Get(in, 2));
    std::size_t size = std::size_t(Get(in, 4));
    Held h;
    h.dir_dev = Get(in, 8);
    h.dir_ino = Get(in, 8);
    if (h.dir_dev == 0 && h.dir_ino == 0) {
      // The current directory, which the worker shares.
      struct stat here {};
      if (!CurrentDirId(h.dir_dev, h.dir_ino) && stat(".", &here) == 0) {
        h.dir_dev = uint64_t(here.st_dev);
        h.dir_ino = uint64_t(here.st_ino);
      }
    }
    bool inline_bytes = Get(in, 1) != 0;
    if (in.size() < name_len) return false;
    h.name.assign(in.substr(0, name_len));
    in.remove_prefix(name_len);
    h.bytes = std::make_shared<std::string>();
    if (inline_bytes) {
      if (in.size() < size) return false;
      h.bytes->assign(in.substr(0, size));
      in.remove_prefix(size);
    } else {
      if (next_fd == fds.size()) return false;
      int fd = fds[next_fd++];
      h.bytes->resize(size);
      std::size_t at = 0;
      while (at < size) {
        ssize_t r = pread(fd, h.bytes->data() + at, size - at, off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        at += std::size_t(r);
      }
    }
    g_held.push_back(std::move(h));
  }
  // The directories they are in, as the worker found them: the output's as
  // the command names it, the member's the current one.
  for (const Held& h : g_held) {
    std::string_view base, dirpart;
    SplitDosPath(output, base, dirpart);
    if (!output.empty() && SameName(base, h.name))
      SeeDir(dirpart, true, h.dir_dev, h.dir_ino);
    else
      SeeDir(".", true, h.dir_dev, h.dir_ino);
  }
  return true;
}

// A forked process that shares the current directory with this one: the
// worker runs each command where the run stands, with no path handed over
// and no change of directory of its own. It makes none (the tools it
// starts are processes of their own).
pid_t ForkSharingDirectory() {
  return pid_t(syscall(SYS_clone, CLONE_FS | SIGCHLD, nullptr, nullptr, nullptr,
                       nullptr));
}

// In the new worker, before it serves: the signals as a started archiver
// has them, no descriptor of the run's (list, log, locks) kept, its
// address space limited.
void BecomeWorker(pid_t parent, int sock) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (sigaction(sig, nullptr, &sa) != 0) continue;
    if (sa.sa_handler != SIG_IGN || sig == SIGINT || sig == SIGPIPE)
      signal(sig, SIG_DFL);
  }
  // A process group of its own is not the terminal's: its messages to a
  // terminal must not stop it.
  signal(SIGTTOU, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Close-on-exec: the tools the worker starts (arj, unar) never hold it.
  if (sock != kWorkerSocket && dup3(sock, kWorkerSocket, O_CLOEXEC) < 0)
    _exit(1);
  // The directories the run holds are its own: the worker changes into none
  // (it shares the run's current directory).
  KeepNoCurrentDir();
  close_range(kWorkerSocket + 1, ~0U, 0);
  dircache::ForgetAfterFork();
  // The C library looks at /etc/localtime again for every date it converts
  // while TZ is unset; named, the zone is read once for all the commands.
  setenv("TZ", ":/etc/localtime", 0);
#ifndef TULVEK_SANITIZE
  LimitAddressSpace();
#endif
}

// The socket's wait for an answer, in milliseconds: the time limit, or
// what is left of it after an interruption.
long long g_timeout_ms = -1;

bool SetTimeout(long long ms) {
  if (ms == g_timeout_ms) return true;
  struct timeval tv = {time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
  if (setsockopt(g_sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return false;
  g_timeout_ms = ms;
  return true;
}

// The program and the worker never run at once, and a command handed to a
// process waiting on the same processor costs far less than one that wakes
// another processor (and its answer the same again): while the worker
// lives, the two are bound to the processor the program was on. Every
// kRebind commands the program runs one command free, so that it can move
// away from a processor that has become busy, and the two are bound again
// where it went.
constexpr unsigned kRebind = 64;
cpu_set_t g_own_cpus;      // the program's own processors
bool g_own_known = false;  // g_own_cpus read (the worker inherits it)
bool g_bound = false;      // bound to one of them
unsigned g_commands = 0;   // commands since the two were bound

bool Fork() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
    return false;
  // Room for the largest answer.
  int size = int(kMaxReply + 4096);
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  pid_t parent = getpid();
  // The worker hands the program's processors on to the tools it starts:
  // they are read here while the program is not bound to one of them.
  if (!g_bound)
    g_own_known = sched_getaffinity(0, sizeof g_own_cpus, &g_own_cpus) == 0;
  pid_t pid = ForkSharingDirectory();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    return false;
  }
  if (pid == 0) {
    BecomeWorker(parent, sv[1]);
    Serve();
  }
  setpgid(pid, pid);
  close(sv[1]);
  g_pid = pid;
  g_sock = sv[0];
  g_timeout_ms = -1;
  static bool once = [] { return std::atexit(EndWorker) == 0; }();
  (void)once;
  return true;
}

void BindTogether() {
  if (g_bound && ++g_commands < kRebind) return;
  if (g_bound) {
    // Free for this command; bound again at the next.
    if (sched_setaffinity(0, sizeof g_own_cpus, &g_own_cpus) == 0)
      g_bound = false;
    return;
  }
  int cpu = sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE ||
      sched_getaffinity(0, sizeof g_own_cpus, &g_own_cpus) != 0)
    return;
  g_own_known = true;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Where they cannot be bound, they run where the system puts them.
  if (sched_setaffinity(0, sizeof one, &one) != 0) return;
  g_bound = true;
  g_commands = 0;
  (void)sched_setaffinity(g_pid, sizeof one, &one);
}

// The program's own processors again, when the worker ends.
void Unbind() {
  if (g_bound) (void)sched_setaffinity(0, sizeof g_own_cpus, &g_own_cpus);
  g_bound = false;
}

bool Send(std::string_view msg) {
  ssize_t n;
  do n = send(g_sock, msg.data(), msg.size(), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == ssize_t(msg.size());
}

// Waits for the worker to finish the command, at most the time limit;
// `failure` receives the reason of a command that failed; what it held in
// memory is taken (`output`: the DOS name its output went to).
Outcome Await(std::string& failure, std::string_view output) {
  using Clock = std::chrono::steady_clock;
  const long long limit = ChildLimit() * 1000LL;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::milliseconds(limit));
  static std::vector<char> answer(kMaxReply);
  long long left = limit;
  for (;;) {
    if (left <= 0) return Outcome::Overran;
    if (!SetTimeout(left)) return Outcome::Failed;
    struct iovec iov = {answer.data(), answer.size()};
    struct msghdr mh {};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(
        struct cmsghdr) char control[CMSG_SPACE(kMaxHeld * sizeof(int))] = {};
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = recvmsg(g_sock, &mh, MSG_CMSG_CLOEXEC);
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
        o = !ran                               ? Outcome::Declined
            : TakeHeld(in, count, fds, output) ? Outcome::Ran
                                               : Outcome::Failed;
        if (o == Outcome::Failed) g_held.clear();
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

// Sends the command, with the stop signals' road set to the worker's group
// from then on.
bool SendToWorker(std::string_view msg) {
  g_child_group = g_pid;
  if (Send(msg)) return true;
  g_child_group = 0;
  return false;
}

// What an ended worker was sending to the command's output counts for
// nothing: the output is held empty.
void HoldEmpty(std::string_view dosname) {
  if (dosname.empty()) return;
  std::string_view base, dirpart;
  SplitDosPath(dosname, base, dirpart);
  const DirSeen& d = DirOf(dirpart);
  if (!d.dir) return;
  g_held.push_back(
      {std::string(base), d.dev, d.ino, std::make_shared<std::string>()});
}

}  // namespace

void LetRunAnywhere() { Unbind(); }

const cpu_set_t* GivenProcessors() {
  return g_own_known ? &g_own_cpus : nullptr;
}

void UseWorker(const WorkerRoute& route) { g_route = route; }

bool PlaceOfHeld(std::string_view dosname, HeldOutput& file) {
  std::string_view base, dirpart;
  SplitDosPath(dosname, base, dirpart);
  if (base.empty() || base == "." || base == "..") return false;
  const DirSeen d =
      g_place_given && g_place.dirpart == dirpart ? g_place : DirOf(dirpart);
  g_dirs.clear();  // in the worker: looked at anew for each command
  g_place_given = false;
  if (!d.dir) return false;
  file.name.assign(base);
  file.dir_dev = d.dev;
  file.dir_ino = d.ino;
  file.bytes.clear();
  return true;
}

bool IsOwnInterpreter(const std::string& host) {
  // Looked at once for each interpreter: Exec, too, resolves it once a run.
  static std::string last;
  static bool last_own = false;
  if (!last.empty() && host == last) return last_own;
  const struct stat* own = OwnInterpreter();
  struct stat st {};
  last_own = own && stat(host.c_str(), &st) == 0 && SameFile(st, *own);
  last = host;
  return last_own;
}

bool FindsProgram(std::string_view cmdtext, std::string& program) {
  program.clear();
  return !g_route.finds || g_route.finds(cmdtext, program);
}

void ForgetHeld() {
  g_held.clear();
  // What was looked up while the current directory stays still holds.
  const uint64_t now = DirGeneration();
  std::erase_if(g_dirs,
                [now](const DirSeen& d) { return d.generation != now; });
}

int HeldIndex(std::string_view dospath) {
  if (g_held.empty()) return -1;
  std::string_view base, dirpart;
  SplitDosPath(dospath, base, dirpart);
  for (std::size_t i = 0; i < g_held.size(); ++i) {
    if (!SameName(base, g_held[i].name)) continue;
    const DirSeen& d = DirOf(dirpart);
    if (d.dir && d.dev == g_held[i].dir_dev && d.ino == g_held[i].dir_ino)
      return int(i);
  }
  return -1;
}

std::shared_ptr<std::string> HeldBytes(int index) {
  return g_held[std::size_t(index)].bytes;
}

void DropHeld(int index) { g_held.erase(g_held.begin() + index); }

bool ExecInWorker(const std::string& interpreter, std::string_view cmdtext,
                  CommandOutcome& outcome) {
  outcome = CommandOutcome();
  ForgetHeld();  // the files of the command before
  if (!g_route.takes || !g_route.run) return false;
  if (!TestKnob(Knob::NoWorker).empty()) return false;
  if (!IsOwnInterpreter(interpreter)) return false;
  std::string output;
  if (!g_route.takes(cmdtext, output)) return false;
  const std::string msg = PlaceOf(output) + std::string(cmdtext);
  if (msg.size() > kMaxMessage) return false;

  // While the worker runs the command, a stop signal goes on to it (it ends
  // the command as a started archiver would) and is noted for afterwards.
  CatchStops();
  g_stop_signal = 0;
  // A worker that went while it had no command is replaced at once.
  Outcome o = Outcome::Declined;
  bool sent = false;
  if (g_pid <= 0) (void)Fork();
  if (g_pid > 0) BindTogether();
  if (g_pid > 0 && !(sent = SendToWorker(msg))) EndWorker();
  if (!sent && Fork() && !(sent = SendToWorker(msg))) EndWorker();
  std::string failure;
  if (sent) o = Await(failure, output);

  g_child_group = 0;
  const int signalled = g_stop_signal;
  g_stop_signal = 0;
  if (o == Outcome::Failed || o == Outcome::Overran) {
    outcome.overran = o == Outcome::Overran;
    outcome.failure = outcome.overran ? "archiver ran longer than " +
                                            std::to_string(ChildLimit()) +
                                            " seconds and was ended"
                                      : "the archiver crashed";
    EndWorker();
    ForgetHeld();
    HoldEmpty(output);
  } else if (o == Outcome::Ran) {
    outcome.failure = failure;
  }
  if (signalled != 0) {
    // Once the command has ended, the run ends as with a Ctrl-C between
    // two archives: the Ctrl-Break stop.
    EndWorker();
    raise(SIGINT);
  }
  if (o == Outcome::Declined) {
    ForgetHeld();
    outcome.declined = sent;
    return false;
  }
  DosError = 0;
  return true;
}

void StartWorker() {
  if (!g_route.takes || !g_route.run) return;
  if (!TestKnob(Knob::NoWorker).empty()) return;
  if (g_pid <= 0) (void)Fork();
}

void EndWorker() {
  if (g_sock >= 0) {
    close(g_sock);
    g_sock = -1;
  }
  if (g_pid > 0) {
    kill(-g_pid, SIGKILL);
    kill(g_pid, SIGKILL);
    int status = 0;
    while (waitpid(g_pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_pid = -1;
  }
  Unbind();
}

}  // namespace dos
