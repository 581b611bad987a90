// ESC typed on the terminal while a run walks many archives: the run ends
// between two archives, with the list whole, the temporary directory gone
// and the log closed with its end line.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/harness.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(Esc, PressedWhileTheWalkRunsEndsItBetweenTwoArchives) {
  TempDir d;
  std::string prog = testsupport::InstallCopy(d / "prog");
  WriteFile(d / "prog/TULVEK.CFG", "LOGFILE = RUN.LOG\r\n");
  std::string area = d / "area";
  mkdir(area.c_str(), 0777);
  WriteFile(d / "FILE_ID.DIZ", "An archive of the area\r\nand its second line\r\n");
  const int kArchives = 200;
  for (int i = 0; i < kArchives; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/A%03d.ZIP", i);
    ASSERT_EQ(testsupport::Run({"/usr/bin/zip", "-q", "-j", "-X", area + name, d / "FILE_ID.DIZ"}).exit_code, 0);
  }

  struct termios raw {};
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(area.c_str()) != 0) _exit(127);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C", "TERM=dumb"};
    for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>("*.ZIP"), nullptr};
    execve(prog.c_str(), argv, envp.data());
    _exit(127);
  }
  std::string out;
  bool sent = false;
  char buf[4096];
  for (;;) {
    ssize_t k = read(master, buf, sizeof buf);
    if (k > 0) {
      out.append(buf, std::size_t(k));
      if (!sent && Count(out, " Now...processing... ") >= 5) {
        ASSERT_EQ(write(master, "\x1b", 1), 1);
        sent = true;
      }
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    break;  // EIO once the program has ended
  }
  close(master);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(sent) << out;
  ASSERT_TRUE(WIFEXITED(st)) << out;
  EXPECT_EQ(WEXITSTATUS(st), 0) << out;

  int processed = Count(out, " Now...processing... ");
  EXPECT_GE(processed, 5);
  EXPECT_LT(processed, kArchives) << "the walk did not stop";
  // Every archive announced was handled whole, and no other.
  std::string list = ReadFile(area + "/FILES.BBS");
  EXPECT_EQ(Count(list, "An archive of the area\r\n"), processed) << list;
  EXPECT_EQ(Count(list, "              and its second line\r\n"), processed);
  EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
  EXPECT_FALSE(Exists(area + "/T"));
  std::string log = ReadFile(area + "/RUN.LOG");
  EXPECT_EQ(Count(log, "...Processing file : "), processed);
  EXPECT_EQ(log.substr(log.size() - 16), "...End TULVEK!\r\n") << log;
}

}  // namespace
