// What the archiver worker runs: a command for COMMAND.COM whose program is
// one of the DOS directory's own archivers. The lookup is made in the worker
// alone (it reads the directories of the search path).
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archivers/archiver.h"
#include "archivers/output.h"
#include "command/lookup.h"
#include "command/parse.h"
#include "command/shell.h"
#include "platform/dos.h"
#include "platform/testpoint.h"
#include "platform/worker_client.h"
#include "worker/worker_server.h"

namespace worker {
namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
};

const std::vector<FileId>& OwnArchivers() {
  static const std::vector<FileId> ids = [] {
    std::vector<FileId> v;
    for (const char* name : {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE",
                             "ZOO.EXE", "UNRAR.EXE", "7Z.EXE", "PAK.EXE"}) {
      struct stat st {};
      if (stat((dos::DosDirectory() + "/" + name).c_str(), &st) == 0)
        v.push_back({st.st_dev, st.st_ino});
    }
    return v;
  }();
  return ids;
}

bool IsOwnArchiver(const char* host) {
  // Looked at once for each program the lookup found: the DOS directory's
  // archivers are found there, once a process.
  static std::vector<std::pair<std::string, bool>> seen;
  for (const auto& [path, own] : seen)
    if (path == host) return own;
  struct stat st {};
  if (stat(host, &st) != 0) return false;
  bool own = false;
  for (const FileId& id : OwnArchivers())
    if (id.dev == st.st_dev && id.ino == st.st_ino) own = true;
  if (seen.size() < 64) seen.emplace_back(host, own);
  return own;
}

bool g_declined = false;
bool g_started = false;  // the lookup found the program

bool Takes(std::string_view cmdtext, std::string& output) {
  std::string_view rest;
  if (!cmd::AfterSwitch(cmdtext, rest)) return false;
  cmd::CommandLine cl = cmd::ParseCommandLine(rest);
  if (!cl.error.empty() || cl.words.empty()) return false;
  output.clear();
  if (cl.redirected && !cmd::IsNulDevice(cl.output)) output = cl.output;
  return true;
}

// Starts what COMMAND.COM found: our own archiver right here, with its
// output on `out`. Anything else is declined: the command is then started
// as a program, interpreter and all (its output file, made already, is made
// anew).
int StartHere(char** argv, int out) {
  if (!IsOwnArchiver(argv[0])) {
    g_declined = true;
    return 0;
  }
  int argc = 0;
  while (argv[argc]) ++argc;
  g_started = true;
  // Test builds: "worker:NAME" holds or crashes the worker while it runs a
  // command that names NAME (an archive, a member).
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i];
    std::size_t sep = w.find_last_of("\\/");
    if (sep != std::string_view::npos) w.remove_prefix(sep + 1);
    std::string point = "worker:" + std::string(w);
    dos::TestPoint(point);
    dos::TestFault(point);
  }
  int saved = -1;
  if (out >= 0) {
    saved = fcntl(1, F_DUPFD_CLOEXEC, 10);
    if (saved < 0 || dup2(out, 1) < 0) return -1;
  }
  int rc = arc::Main(argc, argv);
  if (saved >= 0) {
    dup2(saved, 1);
    close(saved);
  }
  return rc;
}

bool Finds(std::string_view cmdtext, std::string& program) {
  std::string_view rest;
  if (!cmd::AfterSwitch(cmdtext, rest)) return true;
  cmd::CommandLine cl = cmd::ParseCommandLine(rest);
  if (!cl.error.empty() || cl.words.empty()) return true;
  program = cl.words[0];
  return !cmd::FindProgram(program, cmd::SearchPath()).empty();
}

// Runs the command with its messages kept back: what COMMAND.COM or the
// archiver would say on standard error becomes the reason of a failure.
bool Run(std::string_view cmdtext, std::string& failure) {
  g_declined = false;
  g_started = false;
  failure.clear();
  int saved = fcntl(2, F_DUPFD_CLOEXEC, 10);
  int held = memfd_create("tulvek-messages", MFD_CLOEXEC);
  if (saved >= 0 && held >= 0) dup2(held, 2);
  int rc = cmd::RunText(cmdtext, StartHere);
  std::string said;
  if (saved >= 0 && held >= 0) {
    dup2(saved, 2);
    char buf[4096];
    ssize_t n;
    lseek(held, 0, SEEK_SET);
    while ((n = read(held, buf, sizeof buf)) > 0) said.append(buf, size_t(n));
  }
  if (held >= 0) close(held);
  if (saved >= 0) close(saved);
  if (g_declined) return false;
  dos::PassNotes(said);
  std::string program;
  if (rc != 0 && !g_started && !Finds(cmdtext, program)) {
    failure = "cannot find the archiver " + program;
  } else if (rc != 0 && rc != dos::kMemberNotWritten) {
    failure = dos::ReasonIn(said);
    if (failure.empty())
      failure = "the archiver failed (exit code " + std::to_string(rc) + ")";
  }
  return true;
}

// The member the command extracted, held in memory (archivers/output.h).
int Held(std::string& name) { return arc::TakeHeldMember(name); }

}  // namespace

void Install() {
  arc::HoldMembers(true);
  dos::UseWorker({Takes, Run, Finds, Held});
}

}  // namespace worker
