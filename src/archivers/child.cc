// Running the engines' child programs.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/limits_unix.h"

extern char** environ;

namespace arc {

std::string Tool(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return v && *v ? v : fallback;
}

Child::~Child() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

namespace {

// A descriptor's copy above the standard three, so that setting those up
// in the child never overwrites one still needed.
int Above(int fd, bool keep_on_exec) {
  return ::fcntl(fd, keep_on_exec ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
}

// In the new child, after the fork: descriptors, directory, limits, then
// the program. Only calls that are safe after a fork. A failure is written
// to `report` as an errno value.
[[noreturn]] void BecomeTool(char** argv, const ChildSetup& setup, int pipe_w,
                             int report) {
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int out = setup.out >= 0 ? setup.out : pipe_w;
  int e = 0;
  int in3 = in < 0 ? -1 : Above(in, false);
  int err3 = err < 0 ? -1 : Above(err, false);
  int out3 = Above(out, false);
  // With its own output, the child holds the pipe open until it ends.
  if (in3 < 0 || err3 < 0 || out3 < 0 ||
      (setup.out >= 0 && Above(pipe_w, true) < 0) || ::dup2(out3, 1) < 0 ||
      ::dup2(in3, 0) < 0 || ::dup2(err3, 2) < 0)
    e = errno;
  if (e == 0 && !setup.dir.empty() && ::chdir(setup.dir.c_str()) != 0)
    e = errno;
  if (e == 0 && setup.max_file > 0) {
    ::signal(SIGXFSZ, SIG_DFL);  // a write past the limit ends the child
    struct rlimit fsize {
    }, core{};
    ::getrlimit(RLIMIT_FSIZE, &fsize);
    ::getrlimit(RLIMIT_CORE, &core);
    if (fsize.rlim_cur > setup.max_file) fsize.rlim_cur = setup.max_file;
    core.rlim_cur = 0;
    if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0 ||
        ::setrlimit(RLIMIT_CORE, &core) != 0)
      e = errno;
  }
  if (e == 0) {
    dos::LimitAddressSpace();
    ::execve(argv[0], argv, environ);
    e = errno;
  }
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

bool Child::Start(const std::vector<std::string>& args, std::string& err,
                  const ChildSetup& setup) {
  int p[2], r[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    err = std::strerror(errno);
    return false;
  }
  if (pipe2(r, O_CLOEXEC) != 0) {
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
  // The limits are set in the child alone: this program keeps its own.
  pid_t pid = ::fork();
  if (pid == 0) BecomeTool(argv.data(), setup, p[1], r[1]);
  int rc = pid < 0 ? errno : 0;
  ::close(p[1]);
  ::close(r[1]);
  if (pid > 0) {
    int e = 0;
    ssize_t n;
    do n = ::read(r[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    if (n == ssize_t(sizeof e)) {
      rc = e;  // it never ran
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(r[0]);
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
