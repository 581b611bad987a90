#include "support/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

std::string BuildDir() {
  const char* e = std::getenv("TULVEK_BUILD_DIR");
  return e && *e ? e : TULVEK_BUILD_DIR;
}
std::string SourceDir() { return TULVEK_SOURCE_DIR; }
std::string Tulvek() { return BuildDir() + "/tulvek"; }

std::string FixturesDir() { return TULVEK_FIXTURES_DIR; }
std::string FixturePath(const std::string& name) {
  return FixturesDir() + "/" + name;
}
std::string MissingFixture(const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (!Exists(FixturePath(n))) return FixturePath(n);
  return "";
}

std::string RealDizDir() { return TULVEK_REALDIZ_DIR; }
std::vector<std::string> RealDizFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(RealDizDir(), ec))
    if (std::string n = e.path().filename().string();
        e.is_regular_file() && n.size() > 4 &&
        strcasecmp(n.c_str() + n.size() - 4, ".diz") == 0)
      files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string MakeLocale(const std::string& dir) {
  // A single-byte one: its character set is no UTF-8 at all.
  const std::string name = "de_DE.ISO-8859-1";
  if (!Exists("/usr/bin/localedef")) return "";
  Run({"/usr/bin/localedef", "-i", "de_DE", "-f", "ISO-8859-1",
       dir + "/" + name});
  return Exists(dir + "/" + name + "/LC_CTYPE") ? name : "";
}

Result Run(const std::vector<std::string>& argv, const Options& opt) {
  std::map<std::string, std::string> env;
  for (const char* k :
       {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(k)) env[k] = v;
  }
  env["LANG"] = "C";
  // A sanitized program run under a preloading tool (faketime) starts only
  // when the sanitizer does not insist on being loaded first.
  std::string& asan = env["ASAN_OPTIONS"];
  if (asan.find("verify_asan_link_order") == std::string::npos)
    asan +=
        asan.empty() ? "verify_asan_link_order=0" : ":verify_asan_link_order=0";
  for (const auto& [k, v] : opt.env) {
    if (v == "\x01unset")
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& s : args) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&fa, fd);
  if (!opt.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (opt.on_start) opt.on_start(rc == 0 ? pid : -1);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Result r;
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    r.err = "spawn failed";
    return r;
  }
  std::size_t written = 0;
  if (opt.stdin_data.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  pollfd fds[3];
  bool open_out = true, open_err = true;
  while (open_out || open_err || in[1] >= 0) {
    int n = 0;
    int iout = -1, ierr = -1, iin = -1;
    if (open_out) {
      fds[n] = {out[0], POLLIN, 0};
      iout = n++;
    }
    if (open_err) {
      fds[n] = {err[0], POLLIN, 0};
      ierr = n++;
    }
    if (in[1] >= 0) {
      fds[n] = {in[1], POLLOUT, 0};
      iin = n++;
    }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    auto drain = [&](int idx, int fd, std::string& to, bool& open) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t k = read(fd, buf, sizeof buf);
      if (k > 0)
        to.append(buf, std::size_t(k));
      else
        open = false;
    };
    drain(iout, out[0], r.out, open_out);
    drain(ierr, err[0], r.err, open_err);
    if (iin >= 0 && (fds[iin].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = write(in[1], opt.stdin_data.data() + written,
                        opt.stdin_data.size() - written);
      if (k > 0) written += std::size_t(k);
      if (k <= 0 || written == opt.stdin_data.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

Background::Background(const std::vector<std::string>& argv, const Options& opt)
    : pid_(started_.get_future().share()) {
  Options o = opt;
  o.on_start = [this](pid_t p) { started_.set_value(p); };
  result_ = std::async(std::launch::async, [argv, o] { return Run(argv, o); });
}

Background::~Background() {
  if (!waited_) Wait();
}

pid_t Background::pid() { return pid_.get(); }

Result Background::Wait() {
  waited_ = true;
  return result_.get();
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    usleep(5000);
  }
}

bool WaitForFile(const std::string& path, int ms) {
  return WaitUntil([&] { return access(path.c_str(), F_OK) == 0; }, ms);
}

bool NoneLeftWithSync(const std::string& dir, int ms) {
  const std::string mark = "TULVEK_TEST_SYNC=" + dir;
  auto none = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string pid = e.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // One that has ended (a zombie) or gone meanwhile reads as empty.
      std::ifstream in(e.path() / "environ", std::ios::binary);
      std::string var;
      while (std::getline(in, var, '\0'))
        if (var == mark) return false;
    }
    return true;
  };
  return WaitUntil(none, ms);
}

std::map<std::string, std::string> PauseAt(const std::string& dir,
                                           const std::string& name) {
  return {{"TULVEK_TEST_PAUSE", name}, {"TULVEK_TEST_SYNC", dir}};
}

bool Reached(const std::string& dir, const std::string& name) {
  std::string mark = dir + "/" + name + ".reached";
  if (!WaitForFile(mark)) return false;
  unlink(mark.c_str());
  return true;
}

void Release(const std::string& dir, const std::string& name) {
  WriteFile(dir + "/" + name + ".go", "");
}

Result RunOnTerminal(
    const std::vector<std::string>& argv, const std::string& cwd,
    const std::vector<std::string>& env,
    const std::function<std::string(const std::string&)>& type) {
  Result r;
  struct termios raw {};
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<std::string> e = env, a = argv;
    std::vector<char*> envp, args;
    for (auto& v : e) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (auto& v : a) args.push_back(v.data());
    args.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  auto answer = [&] {
    std::string keys = type(r.out);
    if (!keys.empty() && write(master, keys.data(), keys.size()) < 0) {
      // the program has gone; its end is read below
    }
  };
  answer();
  char buf[4096];
  for (;;) {
    ssize_t k = read(master, buf, sizeof buf);
    if (k > 0) {
      r.out.append(buf, std::size_t(k));
      answer();
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    break;  // EIO once the program has ended
  }
  close(master);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

Result InChild(const std::function<void()>& fn) {
  int out[2];
  if (pipe(out)) throw std::runtime_error("pipe");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    fn();
    fflush(nullptr);
    _exit(0);
  }
  close(out[1]);
  Result r;
  char buf[4096];
  ssize_t k;
  while ((k = read(out[0], buf, sizeof buf)) > 0 || (k < 0 && errno == EINTR))
    if (k > 0) r.out.append(buf, std::size_t(k));
  close(out[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TempDir::TempDir() {
  std::string tmpl =
      (fs::temp_directory_path() / "tulvek-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}
TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only entries removable again.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
void WriteFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}
void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string InstallCopy(const std::string& dir) {
  fs::create_directories(dir);
  for (const char* n :
       {"tulvek", "COMMAND.COM", "PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE",
        "ZOO.EXE", "UNRAR.EXE", "7Z.EXE", "PAK.EXE"}) {
    std::string src = BuildDir() + "/" + n;
    if (Exists(src)) CopyFile(src, dir + "/" + n);
  }
  return dir + "/tulvek";
}

std::string Recorder(const std::string& dir) {
  std::string rec = dir + "/rec.sh";
  WriteFile(rec, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir +
                     "/texts'\nexec '" + BuildDir() + "/COMMAND.COM' \"$@\"\n");
  chmod(rec.c_str(), 0755);
  return rec;
}

int ExitCodeOf(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void MustRun(const std::string& cwd, const std::vector<std::string>& argv) {
  Options o;
  o.cwd = cwd;
  Result r = Run(argv, o);
  ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.out << r.err;
}

std::string EscAtArchive::operator()(const std::string& out) {
  for (int n = Count(out, " Now...processing... "); let_go < n && !lost;
       ++let_go) {
    lost = !Reached(sync, "import.extract");
    Release(sync, "import.extract");
  }
  if (sent || let_go < at) return std::string();
  sent = true;
  return std::string("\x1b");
}

int Count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos;
       p = hay.find(needle, p + 1))
    ++n;
  return n;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

ScratchArea::ScratchArea() {
  fs::create_directories(area);
  opt.cwd = area;
}

Result RunTulvek(const std::vector<std::string>& args, const Options& o,
                 const std::string& prog) {
  std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL",
                                   std::to_string(kPatienceMs / 1000), prog};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, o);
}

}  // namespace testsupport
