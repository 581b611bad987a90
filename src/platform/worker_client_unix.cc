// The archiver worker's process: forked once, fed one command at a time over
// a socket, held to the time limit, ended and reaped.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dircache.h"
#include "platform/dos.h"
#include "platform/limits_unix.h"
#include "platform/stops_unix.h"
#include "platform/worker_client.h"

namespace dos {
namespace {

WorkerRoute g_route{};
pid_t g_pid = -1;  // the worker, leader of a process group of its own
int g_sock = -1;
// The processor the run and its worker are kept on, once they are; the
// processors the run was given to begin with; commands since it was chosen.
int g_cpu = -1;
cpu_set_t g_given;
bool g_given_known = false;
unsigned g_sent = 0;

// In the worker: its end of the socket, every other inherited descriptor
// but the standard three closed.
constexpr int kWorkerSocket = 3;
constexpr std::size_t kMaxMessage = 60000;
constexpr std::size_t kMaxAnswer = 1024;
// The name of a held member follows the answer: a DOS file name.
constexpr std::size_t kMaxHeldName = 255;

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

// Sends `reply`, with the descriptor `fd` when it is one.
bool SendReply(const std::string& reply, int fd) {
  struct iovec iov = {const_cast<char*>(reply.data()), reply.size()};
  struct msghdr mh {};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    struct cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  ssize_t n;
  do n = sendmsg(kWorkerSocket, &mh, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == ssize_t(reply.size());
}

// The worker's life: a command in, its current directory set, the command
// run, an answer back: one byte (0 ran, 1 not run here), then, for a
// command that failed, the reason; for a command that extracted a member
// held in memory, a NUL and the member's name follow, with its descriptor.
// Ends when the socket closes.
[[noreturn]] void Serve() {
  std::vector<char> buf(kMaxMessage + 1);
  for (;;) {
    ssize_t n = recv(kWorkerSocket, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    std::string_view msg(buf.data(), std::size_t(n));
    std::size_t z = msg.find('\0');
    std::string failure;
    std::string reply(1, '\1');
    int held = -1;
    if (z != std::string_view::npos &&
        chdir(std::string(msg.substr(0, z)).c_str()) == 0 &&
        g_route.run(msg.substr(z + 1), failure)) {
      std::string name;
      if (g_route.held) held = g_route.held(name);
      reply = std::string(1, '\0') + failure.substr(0, kMaxAnswer - 1);
      if (held >= 0 && name.size() <= kMaxHeldName)
        reply += std::string(1, '\0') + name;
    }
    bool sent = SendReply(reply, held);
    if (held >= 0) close(held);
    if (!sent) _exit(0);
  }
}

// The member the last command held in memory, as the parent has it.
struct Held {
  int fd = -1;
  std::string name;   // its name in the directory the command ran in
  dev_t dir_dev = 0;  // that directory
  ino_t dir_ino = 0;
};
Held g_held;

// Whether the host path `host` names the held member: its name, in any
// letter case, in the directory the command ran in, by whatever path.
bool NamesHeld(const std::string& host) {
  if (g_held.fd < 0) return false;
  std::size_t s = host.find_last_of('/');
  std::string base = s == std::string::npos ? host : host.substr(s + 1);
  std::string dir = s == std::string::npos ? "."
                    : s == 0               ? "/"
                                           : host.substr(0, s);
  struct stat st {};
  if (!SameName(base, g_held.name) || stat(dir.c_str(), &st) != 0 ||
      st.st_dev != g_held.dir_dev || st.st_ino != g_held.dir_ino)
    return false;
  return true;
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
  close_range(kWorkerSocket + 1, ~0U, 0);
  dircache::ForgetAfterFork();
  // The C library looks at /etc/localtime again for every date it converts
  // while TZ is unset; named, the zone is read once for all the commands.
  setenv("TZ", ":/etc/localtime", 0);
#ifndef TULVEK_SANITIZE
  LimitAddressSpace();
#endif
}

bool Fork() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
    return false;
  pid_t parent = getpid();
  pid_t pid = fork();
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
  g_cpu = -1;
  static bool once = [] { return std::atexit(EndWorker) == 0; }();
  (void)once;
  return true;
}

// The run and its worker take turns, never working at once: both are kept
// on the processor the run is on, so that handing a command over and its
// answer back wakes no other processor. Every few hundred commands the run
// is let go, so that a processor other work has taken is left.
constexpr unsigned kCommandsOnOneProcessor = 256;

void KeepBeside() {
  if (!g_given_known)
    g_given_known = sched_getaffinity(0, sizeof g_given, &g_given) == 0;
  if (!g_given_known) return;
  if (++g_sent % kCommandsOnOneProcessor == 0) LetRunAnywhere();
  int cpu = sched_getcpu();
  if (cpu < 0 || cpu == g_cpu) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(g_pid, sizeof one, &one) == 0 &&
      sched_setaffinity(0, sizeof one, &one) == 0)
    g_cpu = cpu;
}

bool Send(const std::string& msg) {
  KeepBeside();
  ssize_t n;
  do n = send(g_sock, msg.data(), msg.size(), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == ssize_t(msg.size());
}

// Waits for the worker to finish the command, at most the time limit;
// `failure` receives the reason of a command that failed.
Outcome Await(std::string& failure, int& held, std::string& name) {
  held = -1;
  name.clear();
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::seconds(ChildLimit()));
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - Clock::now())
                    .count();
    if (left <= 0) return Outcome::Overran;
    struct pollfd p = {g_sock, POLLIN, 0};
    int r = poll(&p, 1, int(std::min<long long>(left, INT_MAX)));
    if (r < 0 && errno != EINTR) return Outcome::Failed;
    if (r <= 0) continue;
    char answer[kMaxAnswer + 1 + kMaxHeldName];
    struct iovec iov = {answer, sizeof answer};
    struct msghdr mh {};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = recvmsg(g_sock, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    for (struct cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&mh) : nullptr; c;
         c = CMSG_NXTHDR(&mh, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
        std::memcpy(&held, CMSG_DATA(c), sizeof(int));
    if (n >= 1) {
      std::string_view text(answer + 1, std::size_t(n - 1));
      std::size_t z = text.find('\0');
      failure.assign(text.substr(0, z));
      if (z != std::string_view::npos && held >= 0)
        name.assign(text.substr(z + 1));
      if (answer[0] == 0 && !name.empty()) return Outcome::Ran;
      if (held >= 0) close(held);
      held = -1;
      return answer[0] == 0 ? Outcome::Ran : Outcome::Declined;
    }
    if (held >= 0) close(held);
    held = -1;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return Outcome::Failed;  // the worker has gone
  }
}

// Sends the command, with the stop signals' road set to the worker's group
// from then on.
bool SendToWorker(const std::string& msg) {
  g_child_group = g_pid;
  if (Send(msg)) return true;
  g_child_group = 0;
  return false;
}

// What an ended worker left in the command's output file counts for
// nothing.
void Empty(const std::string& dosname) {
  std::string output;
  if (dosname.empty() || Resolve(dosname, output) != 0) return;
  int fd = open(output.c_str(),
                O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)!ftruncate(fd, 0);
  close(fd);
}

}  // namespace

void LetRunAnywhere() {
  if (g_cpu < 0) return;
  g_cpu = -1;
  (void)sched_setaffinity(0, sizeof g_given, &g_given);
}

void UseWorker(const WorkerRoute& route) { g_route = route; }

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
  if (g_held.fd >= 0) close(g_held.fd);
  g_held = Held();
}

int HeldFile(const std::string& host) {
  return NamesHeld(host) ? g_held.fd : -1;
}

bool HeldIn(uint64_t dev, uint64_t ino, std::string_view name) {
  return g_held.fd >= 0 && SameName(name, g_held.name) &&
         dev == uint64_t(g_held.dir_dev) && ino == uint64_t(g_held.dir_ino);
}

bool HeldName(std::string& name) {
  name = g_held.name;
  return g_held.fd >= 0;
}

bool DropHeld(const std::string& host) {
  if (!NamesHeld(host)) return false;
  ForgetHeld();
  return true;
}

bool ExecInWorker(const std::string& interpreter, std::string_view cmdtext,
                  CommandOutcome& outcome) {
  outcome = CommandOutcome();
  ForgetHeld();  // the file of the command before
  if (!g_route.takes || !g_route.run) return false;
#ifdef TULVEK_TEST_HOOKS
  // Test builds only: our own programs started as children, as where no
  // worker can be had.
  if (std::getenv("TULVEK_TEST_NO_WORKER")) return false;
#endif
  if (!IsOwnInterpreter(interpreter)) return false;
  std::string output;
  if (!g_route.takes(cmdtext, output)) return false;
  const std::string cwd = GetDir();
  if (cwd.empty() || cwd[0] != '/') return false;
  std::string msg = cwd + '\0' + std::string(cmdtext);
  if (msg.size() > kMaxMessage) return false;

  // While the worker runs the command, a stop signal goes on to it (it ends
  // the command as a started archiver would) and is noted for afterwards.
  CatchStops();
  g_stop_signal = 0;
  // A worker that went while it had no command is replaced at once.
  Outcome o = Outcome::Declined;
  bool sent = false;
  if (g_pid > 0 && !(sent = SendToWorker(msg))) EndWorker();
  if (!sent && Fork() && !(sent = SendToWorker(msg))) EndWorker();
  std::string failure, name;
  int held = -1;
  if (sent) o = Await(failure, held, name);
  if (held >= 0) {
    // Held for the directory the command ran in, the current one.
    struct stat dir {};
    if (o == Outcome::Ran && stat(".", &dir) == 0) {
      g_held.fd = held;
      g_held.name = name;
      g_held.dir_dev = dir.st_dev;
      g_held.dir_ino = dir.st_ino;
    } else {
      close(held);
    }
  }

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
    Empty(output);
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
    outcome.declined = sent;
    return false;
  }
  DosError = 0;
  return true;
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
}

}  // namespace dos
