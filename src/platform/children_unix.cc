// Child programs: the interpreter started for a command, its time limit,
// its stop and the reason of its failure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/memfiles.h"
#include "platform/stops_unix.h"
#include "platform/testpoint.h"
#include "platform/worker_client.h"

extern char** environ;

namespace dos {

namespace {

bool g_overran = false;

// Waits at most `limit` seconds for the child `pid` to end, without taking
// its status (so that its process group cannot be taken by another one
// meanwhile); false when it is still running then.
bool WaitLimited(pid_t pid, int limit) {
  int pfd = int(syscall(SYS_pidfd_open, pid, 0));
  struct timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += limit;
  for (;;) {
    siginfo_t info{};
    int w = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((w == 0 && info.si_pid == pid) || (w < 0 && errno != EINTR)) break;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (deadline.tv_sec - now.tv_sec) * 1000LL +
                     (deadline.tv_nsec - now.tv_nsec) / 1000000;
    if (left <= 0) {
      if (pfd >= 0) ::close(pfd);
      return false;
    }
    if (pfd >= 0) {
      struct pollfd p = {pfd, POLLIN, 0};
      poll(&p, 1, int(left > 1000 ? 1000 : left));
    } else {
      struct timespec ts = {0, 2'000'000};
      nanosleep(&ts, nullptr);
    }
  }
  if (pfd >= 0) ::close(pfd);
  return true;
}

}  // namespace

int ChildLimit() {
  if (int n = std::atoi(TestKnob(Knob::ChildLimit).c_str()); n > 0) return n;
  return 120;
}

namespace {

std::string g_failure;

std::string CannotStart(const std::string& what, int err) {
  return "cannot start " + what + ": " + std::strerror(err);
}

// Why a child that was started failed, from its wait status: an overrun,
// death by a signal, a program COMMAND.COM's lookup does not find, and,
// for our own interpreter with our own archiver (`own`), a failure code.
// The code the archiver gives a member it will not write (an encrypted
// one, a link) is no failure: the archive itself is sound.
std::string ChildFailure(int status, bool own, std::string_view cmdtext,
                         const std::string& said) {
  if (g_overran)
    return "archiver ran longer than " + std::to_string(ChildLimit()) +
           " seconds and was ended";
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return "ended by signal " + std::to_string(sig) + " (" + strsignal(sig) +
           ")";
  }
  std::string program;
  if (!FindsProgram(cmdtext, program))
    return "cannot find the archiver " + program;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (!own || code == 0 || code == kMemberNotWritten) return {};
  std::string reason = ReasonIn(said);
  return reason.empty()
             ? "the archiver failed (exit code " + std::to_string(code) + ")"
             : reason;
}

// What was written to the file `fd`, from its start.
std::string ReadAll(int fd) {
  std::string text;
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  return text;
}

}  // namespace

const std::string& CommandFailure() { return g_failure; }

namespace {

// The interpreter the last command was given, found fit to start: looked
// up once a run (COMSPEC does not change), and again for another one or
// another file area (what may run depends on it).
struct Interpreter {
  std::string program, area, host;
};
Interpreter g_interpreter;

std::string AreaNow() {
  const char* a = std::getenv("TULVEK_AREA");
  return a ? a : "";
}

}  // namespace

void Exec(std::string_view program, std::string_view cmdtext) {
  g_overran = false;
  g_failure.clear();
  memfiles::ForgetAll();  // what the command before held in memory
  std::string host;
  const bool known = !program.empty() && !IsRelativeDosPath(program) &&
                     g_interpreter.program == program &&
                     g_interpreter.area == AreaNow();
  if (known) {
    host = g_interpreter.host;
  } else if (Resolve(program, host) != 0 || program.empty()) {
    DosError = kFileNotFound;
    g_failure = CannotStart(host.empty() ? std::string(program) : host, ENOENT);
    return;
  }
  struct stat st {};
  if (!known && stat(host.c_str(), &st) != 0) {
    DosError = kFileNotFound;
    g_failure = CannotStart(host, errno);
    return;
  }
  if (!known && !MayRun(host)) {
    DosError = kFileNotFound;
    g_failure = "cannot start " + host + ": it lies in the file area";
    return;
  }
  if (!known && (S_ISDIR(st.st_mode) || access(host.c_str(), X_OK) != 0)) {
    DosError = kAccessDenied;
    g_failure = CannotStart(host, S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    return;
  }
  if (!known && !IsRelativeDosPath(program))
    g_interpreter = {std::string(program), AreaNow(), host};
  // Our own interpreter and archivers: the worker (platform/worker_client.h).
  CommandOutcome outcome;
  bool ran = ExecInWorker(host, cmdtext, outcome);
  g_overran = outcome.overran;
  g_failure = outcome.failure;
  TakeStop();  // a stop met while the worker ran
  if (ran) return;
  // The program starts where the run stands, and what it writes follows
  // what the run has written.
  FlushConsoleFirst();
  if (HostInCurrentDir() != 0) {
    const Failure f = LastFailure();
    DosError = f.code;
    g_failure = "cannot change into " + f.path + ": " + f.reason;
    return;
  }
  // Started as a child: only our own interpreter running our own archiver
  // says through its exit code that the command failed.
  const bool own = IsOwnInterpreter(host) && !outcome.declined;
  std::string arg(cmdtext);
  char* argv[] = {host.data(), arg.data(), nullptr};

  // Hand the terminal to the child while it runs. The stopping signals wait
  // until the child's group is known, so that none is lost.
  KbdRestore();
  LetRunAnywhere();
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &saved);

  // The child runs in a process group of its own, so that it can be ended
  // with everything it started; a Ctrl-C at the terminal reaches this
  // program, which passes it on.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def, none;
  sigemptyset(&def);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
    sigaddset(&def, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETPGROUP);
  // Our own programs' messages are kept back: the reason of a failure is
  // carried into the run's own note.
  int said = own ? memfd_create("tulvek-messages", MFD_CLOEXEC) : -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (said >= 0) posix_spawn_file_actions_adddup2(&fa, said, 2);
  pid_t pid = 0;
  BeforeChildStarts();
  int rc = posix_spawn(&pid, host.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    g_child_group = pid;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (!WaitLimited(pid, ChildLimit())) g_overran = true;
    // An overrunning child is ended; whatever a child started and left
    // behind goes with it.
    kill(-pid, SIGKILL);
    // No signal is passed on to the group once the child is reaped and its
    // number free again.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    g_child_group = 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    DosError = 0;
    std::string text = ReadAll(said);
    PassNotes(text);
    g_failure = ChildFailure(status, own, cmdtext, text);
  } else {
    if (rc == ENOENT)
      DosError = kFileNotFound;
    else if (rc == ENOMEM || rc == EAGAIN)
      DosError = kNotEnoughMemory;
    else
      DosError = kAccessDenied;
    g_failure = CannotStart(host, rc);
  }
  if (said >= 0) ::close(said);

  if (g_kbd_active) RawMode();
  int stop = g_stop_signal;
  g_stop_signal = 0;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (stop != 0) {
    if (g_break_handler) g_break_handler();
    Terminate(255);
  }
  TakeStop();  // one that came while the child was reaped
}

}  // namespace dos
