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

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archivers/archiver.h"
#include "archivers/personality.h"
#include "command/lookup.h"
#include "command/parse.h"
#include "command/shell.h"
#include "platform/dos.h"
#include "platform/memfiles.h"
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
    for (const arc::Archiver& a : arc::kArchivers) {
      struct stat st {};
      std::string path = dos::DosDirectory() + "/" + a.name + ".EXE";
      if (stat(path.c_str(), &st) == 0) v.push_back({st.st_dev, st.st_ino});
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

bool Takes(std::string_view cmdtext, std::string& output, bool& redirected) {
  std::string_view rest;
  if (!cmd::AfterSwitch(cmdtext, rest)) return false;
  cmd::CommandLine cl = cmd::ParseCommandLine(rest);
  if (!cl.error.empty() || cl.words.empty()) return false;
  redirected = cl.redirected;
  output.clear();
  if (cl.redirected && !cmd::IsNulDevice(cl.output)) output = cl.output;
  return true;
}

// COMMAND.COM's output file, made in memory where its directory is; what is
// sent to NUL goes nowhere.
int OpenOutput(std::string_view dosname) {
  return cmd::IsNulDevice(dosname) ? memfiles::MakeNul()
                                   : memfiles::Make(dosname);
}

// Starts what COMMAND.COM found: our own archiver right here, with its
// output on `out`. Anything else is declined: the command is then started
// as a program, interpreter and all.
int StartHere(char** argv, int out) {
  if (!IsOwnArchiver(argv[0])) {
    g_declined = true;
    return 0;
  }
  int argc = 0;
  while (argv[argc]) ++argc;
  g_started = true;
  // Test builds: "worker:NAME" holds or crashes the worker while it runs a
  // command that names NAME (an archive, a member); "worker.ran:NAME" holds
  // it once the archiver has done its work.
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i];
    std::size_t sep = w.find_last_of("\\/");
    if (sep != std::string_view::npos) w.remove_prefix(sep + 1);
    std::string point = "worker:" + std::string(w);
    dos::TestPoint(point);
    dos::TestFault(point);
  }
  arc::ListingTo(out >= 0 ? out : 1);
  int rc = arc::Main(argc, argv);
  arc::ListingTo(1);
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i];
    std::size_t sep = w.find_last_of("\\/");
    if (sep != std::string_view::npos) w.remove_prefix(sep + 1);
    dos::TestPoint("worker.ran:" + std::string(w));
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

// What the commands say on standard error goes to an anonymous file, made
// once; the worker's own standard error is kept beside it. The file's start
// is mapped and stays zero until something is said: a look at its first
// byte tells a command that said nothing, without a system call.
int g_said = -1;
int g_stderr = -1;
char* g_said_map = nullptr;
constexpr std::size_t kSaidMap = std::size_t{64} << 10;

void KeepMessages() {
  if (g_said >= 0) return;
  g_stderr = fcntl(2, F_DUPFD_CLOEXEC, 10);
  g_said = memfd_create("tulvek-messages", MFD_CLOEXEC);
  if (g_stderr < 0 || g_said < 0 || ftruncate(g_said, kSaidMap) != 0 ||
      dup2(g_said, 2) < 0)
    _exit(1);
  void* m =
      mmap(nullptr, kSaidMap, PROT_READ | PROT_WRITE, MAP_SHARED, g_said, 0);
  g_said_map = m == MAP_FAILED ? nullptr : static_cast<char*>(m);
}

// What the command said, taken: read, and the file emptied, only when it
// said something.
std::string Said() {
  std::string said;
  if (g_said_map && g_said_map[0] == 0) return said;
  off_t n = lseek(g_said, 0, SEEK_CUR);
  if (n <= 0) return said;
  said.resize(std::size_t(n));
  std::size_t at = 0;
  while (at < said.size()) {
    ssize_t r = pread(g_said, said.data() + at, said.size() - at, off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    at += std::size_t(r);
  }
  said.resize(at);
  if (g_said_map) std::memset(g_said_map, 0, std::min(kSaidMap, at));
  if (g_said_map && at > kSaidMap) (void)!ftruncate(g_said, kSaidMap);
  if (!g_said_map) (void)!ftruncate(g_said, 0);
  lseek(g_said, 0, SEEK_SET);
  return said;
}

// Why an archiver that ended with `rc`, having said `said`, failed; empty
// when it did not (a member it would not write is no failure).
std::string FailureOf(int rc, std::string_view said) {
  if (rc == 0 || rc == dos::kMemberNotWritten) return {};
  std::string failure = dos::ReasonIn(said);
  if (failure.empty())
    failure = "the archiver failed (exit code " + std::to_string(rc) + ")";
  return failure;
}

// Runs the command with its messages kept back: what COMMAND.COM or the
// archiver would say on standard error becomes the reason of a failure.
bool Run(std::string_view cmdtext, std::string& failure) {
  g_declined = false;
  g_started = false;
  failure.clear();
  arc::ForgetListed();
  KeepMessages();
  int rc = cmd::RunText(cmdtext, StartHere, OpenOutput);
  std::string said = Said();
  if (g_declined) {
    std::vector<dos::HeldOutput> none;
    memfiles::TakeMade(none);
    return false;
  }
  if (said.find("tulvek: ") != std::string::npos) {
    // The notes among them go on to the run's standard error.
    dup2(g_stderr, 2);
    dos::PassNotes(said);
    dup2(g_said, 2);
  }
  std::string program;
  if (rc != 0 && !g_started && !Finds(cmdtext, program)) {
    failure = "cannot find the archiver " + program;
  } else {
    failure = FailureOf(rc, said);
  }
  return true;
}

// After a listing: the members `names` of the archive it read, extracted
// now as the extraction command that follows would extract them, when that
// command's program (the listing's archiver, by its bare name) is one of
// our own archivers.
void Ahead(const std::vector<std::string>& names, dos::AheadAnswer& answer) {
  answer = dos::AheadAnswer();
  struct stat seen {};
  std::string program;
  if (!arc::ListedArchive(program, seen)) return;
  std::string found = cmd::FindProgram(program, cmd::SearchPath());
  if (found.empty() || !IsOwnArchiver(found.c_str())) return;
  // Started under the name it was found by, as COMMAND.COM starts it.
  if (arc::RunsUnder(found) != program) return;
  answer.program = program;
  answer.archive = dos::FileLook::Of(seen);
  for (const std::string& name : names) {
    // The test points of a command that names the member.
    std::string point = "worker:" + name;
    dos::TestPoint(point);
    dos::TestFault(point);
    int rc = arc::ExtractFromListed(name);
    if (rc < 0) continue;  // no such member: it is not asked for
    dos::AheadMember m;
    m.name = name;
    m.said = Said();
    m.failure = FailureOf(rc, m.said);
    std::vector<dos::HeldOutput> made;
    memfiles::TakeMade(made);
    m.held = !made.empty();
    if (m.held) m.bytes = std::move(made.back().bytes);
    dos::TestPoint("worker.ran:" + name);
    answer.members.push_back(std::move(m));
  }
}

bool Extraction(std::string_view cmdtext, std::string& program,
                std::string& archive, std::string& member) {
  std::string_view rest;
  if (!cmd::AfterSwitch(cmdtext, rest)) return false;
  cmd::CommandLine cl = cmd::ParseCommandLine(rest);
  if (!cl.error.empty() || !cl.redirected || !cmd::IsNulDevice(cl.output))
    return false;
  return arc::IsExtraction(cl.words, program, archive, member);
}

// The files the command made in memory: its output and the member it
// extracted. The member is in the current directory, which the worker shares
// with the program: no directory is named (0, 0), and the program fills in
// its own.
void Held(std::vector<dos::HeldOutput>& files) { memfiles::TakeMade(files); }

}  // namespace

void Install() {
  memfiles::MakeInMemory(true);
  dos::UseWorker({Takes, Run, Finds, Held, Ahead, Extraction});
}

}  // namespace worker
