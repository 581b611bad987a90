// COMMAND.COM /C: runs one command line and ends with the command's exit
// code. The line is taken apart here (see parse.h) and the program started
// directly with its argument vector; no host shell is ever involved.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "lookup.h"
#include "parse.h"
#include "platform/dos.h"
#include "platform/stops_unix.h"

extern char** environ;

namespace {

int Say(const char* msg, int code) {
  std::string line = std::string(msg) + "\r\n";
  (void)!::write(2, line.data(), line.size());
  return code;
}

int Usage() { return Say("usage: COMMAND.COM /C command line", 1); }

int Run(const cmd::CommandLine& cl, cmd::Start start, cmd::OpenOutput open) {
  int out = -1;
  if (cl.redirected) {
    std::string host = "/dev/null";
    bool nul = cmd::IsNulDevice(cl.output);
    if (open) {
      out = open(cl.output);
      if (out < 0) return Say("File creation error", 1);
    } else if (!nul && dos::Resolve(cl.output, host) != 0) {
      return Say("File creation error", 1);
    } else {
      out =
          ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (out < 0) return Say("File creation error", 1);
    }
  }
  std::string program = cmd::FindProgram(cl.words[0], cmd::SearchPath());
  if (program.empty()) {
    if (out >= 0) (void)dos::Close(out);
    return Say("Bad command or file name", 1);
  }
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::size_t i = 1; i < cl.words.size(); ++i)
    argv.push_back(const_cast<char*>(cl.words[i].c_str()));
  argv.push_back(nullptr);

  int rc = start(argv.data(), out);
  if (out >= 0) (void)dos::Close(out);
  if (rc < 0) return Say("Bad command or file name", 1);
  return rc;
}

}  // namespace

namespace cmd {

int SpawnAndWait(char** argv, int out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  // A stop signal while the program runs is the program's to act on (an
  // archiver removes its work directory first): the interpreter waits for
  // its end, as a shell does, and the program gets the signals as they
  // were.
  constexpr std::size_t kStops = std::size(dos::kStopSignals);
  struct sigaction ignore {
  }, old[kStops];
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigset_t def;
  sigemptyset(&def);
  for (std::size_t i = 0; i < kStops; ++i) {
    sigaction(dos::kStopSignals[i], &ignore, &old[i]);
    if (old[i].sa_handler != SIG_IGN) sigaddset(&def, dos::kStopSignals[i]);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  pid_t w = -1;
  if (rc == 0) {
    do w = ::waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
  }
  for (std::size_t i = 0; i < kStops; ++i)
    sigaction(dos::kStopSignals[i], &old[i], nullptr);
  if (rc != 0) return -1;
  if (w < 0) return 1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int RunText(std::string_view all, Start start, OpenOutput open) {
  std::string_view rest;
  if (!cmd::AfterSwitch(all, rest)) return Usage();
  cmd::CommandLine cl = cmd::ParseCommandLine(rest);
  if (!cl.error.empty()) return Say(cl.error.c_str(), 1);
  if (cl.words.empty()) return Usage();
  return Run(cl, start, open);
}

int Main(int argc, char** argv) {
  std::string all;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) all += ' ';
    all += argv[i];
  }
  return RunText(all, SpawnAndWait);
}

}  // namespace cmd
