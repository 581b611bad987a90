// The archiver worker's process: forked once, fed one command at a time over
// the wire (worker_channel_unix.cc), kept to the time limit, bound beside
// the program, ended and reaped.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dircache.h"
#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/limits_unix.h"
#include "platform/memfiles.h"
#include "platform/stops_unix.h"
#include "platform/testpoint.h"
#include "platform/worker_client.h"
#include "platform/worker_wire_unix.h"

namespace dos {
namespace {

using wire::kWorkerSocket;
using wire::Outcome;

WorkerRoute g_route{};
pid_t g_pid = -1;  // the worker, leader of a process group of its own
int g_sock = -1;
bool g_fresh = false;  // no command was sent on the socket yet

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const struct stat* OwnInterpreter() {
  static struct stat st {};
  static const bool ok =
      stat((DosDirectory() + "/COMMAND.COM").c_str(), &st) == 0;
  return ok ? &st : nullptr;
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
  // Only a signal the run handles or ignores is set (the C library's own,
  // from SIGRTMIN on, are left alone; none of them is the run's).
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    struct sigaction sa {};
    if (sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler == SIG_DFL) continue;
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
  int size = int(wire::MaxReply() + 4096);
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
    wire::Serve(g_route);
  }
  setpgid(pid, pid);
  close(sv[1]);
  g_pid = pid;
  g_sock = sv[0];
  g_fresh = true;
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

// Sends the command, with the stop signals' road set to the worker's group
// from then on.
bool SendToWorker(std::string_view msg) {
  g_child_group = g_pid;
  if (wire::Send(g_sock, msg)) return true;
  g_child_group = 0;
  return false;
}

}  // namespace

void LetRunAnywhere() { Unbind(); }

const cpu_set_t* GivenProcessors() {
  return g_own_known ? &g_own_cpus : nullptr;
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

bool ExecInWorker(const std::string& interpreter, std::string_view cmdtext,
                  CommandOutcome& outcome) {
  outcome = CommandOutcome();
  memfiles::ForgetAll();            // the files of the command before
  AheadAnswer ahead = TakeAhead();  // for this command only
  if (!g_route.takes || !g_route.run) return false;
  if (!TestKnob(Knob::NoWorker).empty()) return false;
  if (!IsOwnInterpreter(interpreter)) return false;
  // The extraction a listing brought back with it.
  if (AnswerAhead(g_route, ahead, cmdtext, outcome)) {
    DosError = 0;
    return true;
  }
  std::string output;
  bool redirected = false;
  if (!g_route.takes(cmdtext, output, redirected)) return false;
  const std::string msg = wire::Command(output, cmdtext);
  if (msg.size() > wire::kMaxMessage) return false;
  if (!HostReadyForCommand(redirected)) return false;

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
  if (sent) {
    o = wire::Await(g_sock, g_fresh, ChildLimit() * 1000LL, failure, output);
    g_fresh = false;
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
    memfiles::ForgetAll();
    memfiles::KeepEmpty(output);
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
    memfiles::ForgetAll();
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
