// Running the engines' child programs.
//
// A child is started with vfork: copying this process's page tables for a
// child that only sets itself up and runs a program costs more than the
// program's own start (arj, once an archive). The new child shares our
// memory until it calls execve, so it makes only plain system calls, keeps
// its state on its own stack and hands back nothing but an error number;
// every signal is blocked meanwhile, and the child sets our handlers back
// to their defaults before it lets signals in again, so that no handler of
// ours ever runs in it.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/limits_unix.h"
#include "platform/worker_client.h"

extern char** environ;

namespace arc {

std::string Tool(dos::Knob knob, const char* fallback) {
  std::string v = dos::TestKnob(knob);
  return v.empty() ? fallback : v;
}

Child::~Child() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

namespace {

// What the new child is given. It writes `error` alone, the one thing it
// hands back (0 while it has not failed).
struct Spawn {
  char** argv;
  const ChildSetup* setup;
  int null;    // /dev/null, for reading and writing
  int pipe_w;  // the pipe's writing end
  sigset_t mask;
  // The processors the run was given; nullptr: those this process has.
  const cpu_set_t* cpus;
  volatile int error;
};

// A descriptor's copy above the standard three, so that setting those up
// in the child never overwrites one still needed.
int Above(int fd, bool keep_on_exec) {
  return ::fcntl(fd, keep_on_exec ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
}

// In the new child, before the program: signals, descriptors, directory,
// limits, then the program.
[[noreturn]] void BecomeTool(Spawn& s) {
  const ChildSetup& setup = *s.setup;
  // Our handlers would run on our memory: the defaults before signals come
  // in. A write past the file limit ends the child.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa;
    if (::sigaction(sig, nullptr, &sa) != 0) continue;
    bool ours = (sa.sa_flags & SA_SIGINFO) ||
                (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN);
    if (ours || (sig == SIGXFSZ && setup.max_file > 0)) {
      sa = {};
      sa.sa_handler = SIG_DFL;
      ::sigaction(sig, &sa, nullptr);
    }
  }
  int e = 0;
  int in3 = Above(s.null, false);
  int out3 = Above(setup.quiet ? s.null : s.pipe_w, false);
  // Quiet, the child holds the pipe open until it ends.
  if (in3 < 0 || out3 < 0 || (setup.quiet && Above(s.pipe_w, true) < 0) ||
      ::dup2(out3, 1) < 0 || ::dup2(in3, 0) < 0 || ::dup2(in3, 2) < 0)
    e = errno;
  if (e == 0 && !setup.dir.empty() && ::chdir(setup.dir.c_str()) != 0)
    e = errno;
  if (e == 0 && setup.max_file > 0) {
    struct rlimit fsize {
    }, core{};
    if (::getrlimit(RLIMIT_FSIZE, &fsize) != 0 ||
        ::getrlimit(RLIMIT_CORE, &core) != 0) {
      e = errno;
    } else {
      if (fsize.rlim_cur > setup.max_file) fsize.rlim_cur = setup.max_file;
      core.rlim_cur = 0;
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0 ||
          ::setrlimit(RLIMIT_CORE, &core) != 0)
        e = errno;
    }
  }
  if (e == 0) {
    // In the worker this process is bound to the processor the run takes
    // turns on; the tool gets every processor the run was given.
    if (s.cpus) (void)::sched_setaffinity(0, sizeof *s.cpus, s.cpus);
    dos::LimitAddressSpace();
    ::sigprocmask(SIG_SETMASK, &s.mask, nullptr);
    ::execve(s.argv[0], s.argv, environ);
    e = errno;
  }
  s.error = e != 0 ? e : EINVAL;
  ::_exit(127);
}

}  // namespace

bool Child::Start(const std::vector<std::string>& args, std::string& err,
                  const ChildSetup& setup) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    err = std::strerror(errno);
    return false;
  }
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) {
    err = std::strerror(errno);
    ::close(p[0]);
    ::close(p[1]);
    return false;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Spawn s{argv.data(), &setup, null, p[1], {}, dos::GivenProcessors(), 0};
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &s.mask);
  // The limits are set in the child alone: this program keeps its own. We
  // go on once it runs the program or has failed to.
  pid_t pid = ::vfork();
  if (pid == 0) BecomeTool(s);
  int rc = pid < 0 ? errno : 0;
  ::sigprocmask(SIG_SETMASK, &s.mask, nullptr);
  ::close(p[1]);
  ::close(null);
  if (pid > 0 && s.error != 0) {
    rc = s.error;  // it never ran
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (rc != 0) {
    ::close(p[0]);
    err = "cannot run " + args[0] + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  fd_ = p[0];
  deadline_ = std::chrono::steady_clock::now() + kChildTime;
  return true;
}
ssize_t Child::Read(char* buf, std::size_t n) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    struct pollfd pfd = {fd_, POLLIN, 0};
    int ready =
        left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      Kill();
      return -1;
    }
    ssize_t r = ::read(fd_, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

bool Child::Drain(std::string* text, std::size_t limit) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t r = Read(buf, sizeof buf);
    if (r < 0) return false;
    if (r == 0) return true;
    if (text) {
      text->append(buf, static_cast<std::size_t>(r));
      if (text->size() > limit) {
        Kill();
        return false;
      }
    }
  }
}

bool Child::Wait() {
  if (pid_ <= 0) return false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  pid_ = -1;
  return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Child::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

}  // namespace arc
