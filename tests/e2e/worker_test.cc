// The archiver worker: our own COMMAND.COM and archivers run without a
// process per command, and nothing else does; a worker that crashes or
// hangs costs one archive, not the run; a signal while it works ends the run
// as the Ctrl-Break stop; it holds none of the run's files and outlives no
// run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>

#include "support/area.h"
#include "support/harness.h"

namespace {

using testsupport::kNodiz;
using testsupport::NameLine;

namespace fs = std::filesystem;
using testsupport::Options;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Diz(const std::string& name) {
  return name + " - the archive's own words\r\nand a second line.\r\n";
}

const char* const kNames[] = {"A", "B", "C", "D", "E", "F", "G", "H"};

// ZIPs A to H with a FILE_ID.DIZ each; A.ZIP is listed already.
void MakeArea(const TempDir& d, const std::string& area) {
  fs::create_directories(area);
  for (const char* n : kNames) {
    testsupport::MakeZip(area + "/" + n + ".ZIP", {{"FILE_ID.DIZ", Diz(n)}},
                         d / (std::string("stage-") + n));
  }
  WriteFile(area + "/FILES.BBS", "A.ZIP        [07] the old words\r\n");
}

// The list's line for `name`, with its continuation lines.
std::string EntryOf(const std::string& list, const std::string& name) {
  std::size_t p = list.find("\r\n" + name + " ");
  p = p == std::string::npos ? (list.rfind(name + " ", 0) == 0 ? 0 : p) : p + 2;
  if (p == std::string::npos) return "<none>";
  std::size_t e = list.find("\r\n", p);
  while (e != std::string::npos && e + 2 < list.size() && list[e + 2] == ' ')
    e = list.find("\r\n", e + 2);
  return list.substr(p, e - p);
}

bool Described(const std::string& list, const std::string& name) {
  return EntryOf(list, name).find("the archive's own words") !=
         std::string::npos;
}

// The processes running `exe`, other than `but`.
std::vector<pid_t> Running(const std::string& exe, pid_t but = 0) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == but) continue;
    std::error_code ec;
    fs::path p =
        fs::read_symlink("/proc/" + std::string(e->d_name) + "/exe", ec);
    if (!ec && p == exe) found.push_back(pid);
  }
  if (d) closedir(d);
  return found;
}

Result RunIn(const std::string& prog, const std::string& area,
             std::map<std::string, std::string> env) {
  Options o;
  o.cwd = area;
  o.env = std::move(env);
  return testsupport::Run({prog, "*.ZIP"}, o);
}

// The fault point "worker:NAME" exists in the worker only: an archive whose
// commands crash there shows where they ran.
TEST(Worker, OwnProgramsRunInTheWorkerAndOnlyThey) {
  TempDir d;
  std::string own = testsupport::InstallCopy(d / "dos");
  std::string other = d / "mine";
  fs::create_directories(other);
  for (const char* n : {"COMMAND.COM", "PKUNZIP.EXE"})
    testsupport::CopyFile(d / "dos/" + n, other + "/" + n);
  fs::create_symlink(d / "dos/COMMAND.COM", d / "link.com");
  std::string rec = d / "rec.sh";
  WriteFile(rec, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + d.path() +
                     "/texts'\nexec '" + d.path() +
                     "/dos/COMMAND.COM' \"$@\"\n");
  chmod(rec.c_str(), 0755);

  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    bool worker;
  } cases[] = {
      {"own interpreter and archiver", {}, true},
      {"own interpreter through a link", {{"COMSPEC", d / "link.com"}}, true},
      {"an interpreter of the user's",
       {{"COMSPEC", other + "/COMMAND.COM"}},
       false},
      {"an archiver of the user's", {{"TULVEK_PATH", other}}, false},
      {"the recording interpreter", {{"COMSPEC", rec}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir a;
    MakeArea(a, a / "area");
    std::remove((d / "texts").c_str());
    auto env = c.env;
    env["TULVEK_TEST_FAULT"] = "worker:C.ZIP";
    Result r = RunIn(own, a / "area", env);
    // A crash in the worker is a failed archive; elsewhere there is none.
    ASSERT_EQ(r.exit_code, c.worker ? 1 : 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Dos error"), std::string::npos) << r.out;
    std::string list = ReadFile(a / "area/FILES.BBS");
    for (const char* n : kNames) {
      if (std::string(n) == "C") continue;
      EXPECT_TRUE(Described(list, std::string(n) + ".ZIP")) << n << list;
    }
    if (c.worker)
      EXPECT_EQ(EntryOf(list, "C.ZIP"), "<none>") << list;
    else
      EXPECT_TRUE(Described(list, "C.ZIP")) << list;
    if (c.env.count("COMSPEC") && c.env.at("COMSPEC") == rec) {
      std::string texts = ReadFile(d / "texts");
      EXPECT_EQ(std::count(texts.begin(), texts.end(), '\n'), 16) << texts;
    }
    EXPECT_TRUE(Running(own).empty());
  }
}

// Every type, a damaged archive and a bomb: the worker writes what the
// started programs write, byte for byte; only the damaged archive differs,
// as a started interpreter of the user's cannot say that it failed.
TEST(Worker, SameBytesAsTheStartedPrograms) {
  const std::vector<std::string> period = {
      "LHA255E.LZH", "SUBDIR.LZH",  "LHARC113.LZH", "TWO.ZOO",
      "T.ARJ",       "REDUCE4.ZIP", "IMPLODE.ZIP"};
  SKIP_WITHOUT_FIXTURES(period);
  TempDir d;
  std::string mine = d / "mine";
  fs::create_directories(mine);
  testsupport::CopyFile(testsupport::BuildDir() + "/COMMAND.COM",
                        mine + "/COMMAND.COM");
  // An archive whose listing is larger than what the worker's answer
  // carries itself, its description member named last.
  std::string many = d / "many";
  fs::create_directories(many + "/A_DIRECTORY_WITH_A_LONG_NAME");
  for (int i = 0; i < 1200; ++i)
    WriteFile(many + "/A_DIRECTORY_WITH_A_LONG_NAME/MEMBER" +
                  std::to_string(1000 + i) + ".TXT",
              "x");
  WriteFile(many + "/FILE_ID.DIZ", Diz("MANY"));
  Options z;
  z.cwd = many;
  ASSERT_EQ(testsupport::Run({"/usr/bin/zip", "-q", "-X", "-r", d / "MANY.ZIP",
                              "A_DIRECTORY_WITH_A_LONG_NAME"},
                             z)
                .exit_code,
            0);
  ASSERT_EQ(testsupport::Run(
                {"/usr/bin/zip", "-q", "-X", d / "MANY.ZIP", "FILE_ID.DIZ"}, z)
                .exit_code,
            0);
  // Archives read whole after their head, and one read where it lies:
  // random bytes, stored, of 2 and 9 MiB.
  for (int mib : {2, 9}) {
    std::string noise;
    uint32_t x = 12345;
    for (std::size_t i = 0; i < (std::size_t(mib) << 20); ++i) {
      x = x * 1103515245u + 12345u;
      noise += char(x >> 24);
    }
    testsupport::MakeZip(d / ("BIG" + std::to_string(mib) + ".ZIP"),
                         {{"NOISE.DAT", noise},
                          {"FILE_ID.DIZ", Diz("BIG" + std::to_string(mib))}},
                         d / ("big" + std::to_string(mib)), {"-0"});
  }
  std::string files[2], outs[2], errs[2];
  for (int started = 0; started < 2; ++started) {
    TempDir a;
    std::string area = a / "area";
    MakeArea(a, area);
    for (const std::string& name : period)
      fs::copy_file(testsupport::FixturePath(name), area + "/" + name);
    for (const auto& f : fs::recursive_directory_iterator(
             testsupport::SourceDir() + "/testdata/archives"))
      if (f.is_regular_file() && f.path().extension() != ".md")
        fs::copy_file(f.path(), area + "/" + f.path().filename().string());
    WriteFile(area + "/DAMAGED.ZIP", "PK\3\4 this is no archive at all");
    for (const char* zip : {"MANY.ZIP", "BIG2.ZIP", "BIG9.ZIP"})
      fs::copy_file(d / zip, area + "/" + zip);
    Options o;
    o.cwd = area;
    if (started) {
      o.env["COMSPEC"] = mine + "/COMMAND.COM";
      o.env["TULVEK_PATH"] = testsupport::BuildDir();
    }
    Result r = testsupport::Run({testsupport::Tulvek()}, o);
    ASSERT_EQ(r.exit_code, started ? 0 : 1) << r.out << r.err;
    files[started] = ReadFile(area + "/FILES.BBS");
    std::size_t p = r.out.find("Press ESC");
    outs[started] = r.out.substr(r.out.find("\r\n\r\n", p));
    errs[started] = r.err;
  }
  std::string damaged = NameLine("DAMAGED.ZIP", kNodiz);
  std::size_t at = files[1].find(damaged);
  ASSERT_NE(at, std::string::npos) << files[1];
  EXPECT_EQ(files[0], files[1].erase(at, damaged.size()));
  EXPECT_EQ(outs[0], outs[1]);
  const std::string note =
      "tulvek: DAMAGED.ZIP: not a readable ZIP archive: Not a zip archive\n";
  EXPECT_NE(errs[0].find(note), std::string::npos) << errs[0];
  EXPECT_EQ(errs[1].find("tulvek: DAMAGED.ZIP"), std::string::npos) << errs[1];
  EXPECT_TRUE(Described(files[0], "H.ZIP")) << files[0];
  for (const char* zip : {"MANY.ZIP", "BIG2.ZIP", "BIG9.ZIP"})
    EXPECT_TRUE(Described(files[0], zip)) << zip << files[0];
}

// A crash in the worker costs that command's archive alone: it failed, so a
// listed one keeps its entry and a new one gets none; the next archive gets
// a fresh worker.
TEST(Worker, ACrashCostsOneArchive) {
  for (const char* bad : {"A.ZIP", "E.ZIP", "FILE_ID.DIZ"}) {
    SCOPED_TRACE(bad);
    TempDir a;
    MakeArea(a, a / "area");
    Result r = RunIn(testsupport::Tulvek(), a / "area",
                     {{"TULVEK_TEST_FAULT", std::string("worker:") + bad}});
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    std::string list = ReadFile(a / "area/FILES.BBS");
    for (const char* n : kNames) {
      std::string name = std::string(n) + ".ZIP";
      bool lost = name == bad || std::string(bad) == "FILE_ID.DIZ";
      if (lost && name == "A.ZIP")
        EXPECT_EQ(EntryOf(list, name), "A.ZIP        [07] the old words");
      else if (lost)
        // Every extraction crashes: nothing half-made counts as a
        // description file.
        EXPECT_EQ(EntryOf(list, name), "<none>") << list;
      else
        EXPECT_TRUE(Described(list, name)) << list;
    }
    EXPECT_FALSE(fs::exists(a / "area/T"));
  }
}

// A worker past the time limit (1 s in this test) is ended; the run goes on.
TEST(Worker, AnOverrunningWorkerIsEnded) {
  TempDir a, sync;
  MakeArea(a, a / "area");
  auto env = testsupport::PauseAt(sync.path(), "worker:B.ZIP");
  env["TULVEK_TEST_CHILD_LIMIT"] = "1";
  Result r = RunIn(testsupport::Tulvek(), a / "area", env);
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  std::string list = ReadFile(a / "area/FILES.BBS");
  EXPECT_EQ(EntryOf(list, "B.ZIP"), "<none>") << list;
  for (const char* n : kNames) {
    if (std::string(n) == "B") continue;
    EXPECT_TRUE(Described(list, std::string(n) + ".ZIP")) << n << list;
  }
}

// Ctrl-C, SIGTERM, SIGHUP or SIGQUIT while the worker runs a command: the
// command ends, then the run, with exit code 255; the list is whole; no worker
// is left. While it waits there, the worker holds none of the run's files.
TEST(Worker, StopSignalWhileItWorks) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d, sync;
    std::string prog = testsupport::InstallCopy(d / "dos");
    std::string area = d / "area";
    MakeArea(d, area);
    WriteFile(d / "dos/TULVEK.CFG", "LOGFILE " + d.path() + "/RUN.LOG\r\n");
    const std::string before = ReadFile(area + "/FILES.BBS");
    Options o;
    o.cwd = area;
    o.env = testsupport::PauseAt(sync.path(), "worker:B.ZIP");
    testsupport::Background run({prog, "*.ZIP"}, o);
    ASSERT_TRUE(testsupport::Reached(sync.path(), "worker:B.ZIP"));
    std::vector<pid_t> workers = Running(prog, run.pid());
    ASSERT_EQ(workers.size(), 1u);
    for (const auto& fd : fs::directory_iterator(
             "/proc/" + std::to_string(workers[0]) + "/fd")) {
      std::error_code ec;
      std::string to = fs::read_symlink(fd.path(), ec).string();
      EXPECT_TRUE(to.find(d.path()) == std::string::npos ||
                  to == area + "/T/ARCINFO")
          << fd.path() << " -> " << to;
    }
    kill(run.pid(), sig);
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
    std::string list = ReadFile(area + "/FILES.BBS");
    EXPECT_TRUE(list == before || Described(list, "A.ZIP")) << list;
    EXPECT_EQ(EntryOf(list, "B.ZIP"), "<none>");
    EXPECT_TRUE(Running(prog).empty());
  }
}

// An area of ARJ archives in `d`, each holding a FILE_ID.DIZ of one line.
std::string ArjArea(const TempDir& d,
                    std::initializer_list<const char*> names) {
  std::string area = d / "area";
  fs::create_directories(area);
  WriteFile(d / "FILE_ID.DIZ", "An ARJ archive\r\n");
  for (const char* a : names)
    EXPECT_EQ(testsupport::Run({"/usr/bin/arj", "a", "-y", "-e", area + "/" + a,
                                d / "FILE_ID.DIZ"})
                  .exit_code,
              0);
  return area;
}

// A run over the area's ARJ archives whose arj is a script of `d` that runs
// the shell line `first`, then Debian's arj.
Result RunWithArjScript(const TempDir& d, const std::string& area,
                        const std::string& first) {
  std::string arj = d / "arj";
  WriteFile(arj, "#!/bin/sh\n" + first + "\nexec /usr/bin/arj \"$@\"\n");
  chmod(arj.c_str(), 0755);
  Options o;
  o.cwd = area;
  o.env["TULVEK_ARJ"] = arj;
  return testsupport::Run({testsupport::Tulvek(), "*.ARJ"}, o);
}

// The outside tools the worker starts hold nothing of it: not its socket,
// not the member it is writing.
TEST(Worker, ItsToolsHoldNoneOfItsFiles) {
  TempDir d;
  std::string area = ArjArea(d, {"A.ARJ"});
  std::string fds = d / "fds";
  Result r = RunWithArjScript(
      d, area,
      "for f in /proc/$$/fd/*; do readlink \"$f\"; done >>'" + fds + "'");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            "A.ARJ        An ARJ archive\r\n" + std::string(14, ' ') + "\r\n");
  std::string seen = ReadFile(fds);
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen.find("socket:"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("/T/"), std::string::npos) << seen;
}

// The worker runs on the one processor the run is on; the tools it starts
// run on every processor the run was given.
TEST(Worker, ItsToolsGetEveryProcessorOfTheRun) {
  auto allowed = [](const std::string& status) {
    std::size_t at = status.find("Cpus_allowed_list:");
    if (at == std::string::npos) return std::string();
    std::size_t end = status.find('\n', at);
    std::string v = status.substr(at + 18, end - at - 18);
    v.erase(0, v.find_first_not_of(" \t"));
    return v;
  };
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  if (CPU_COUNT(&own) < 2) GTEST_SKIP() << "needs two processors";
  const std::string given = allowed(ReadFile("/proc/self/status"));
  ASSERT_FALSE(given.empty());
  TempDir d;
  std::string area = ArjArea(d, {"A.ARJ", "B.ARJ"});
  std::string seen = d / "cpus";
  Result r = RunWithArjScript(
      d, area, "grep Cpus_allowed_list /proc/$$/status >>'" + seen + "'");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(area + "/FILES.BBS"),
            "A.ARJ        An ARJ archive\r\n" + std::string(14, ' ') +
                "\r\nB.ARJ        An ARJ archive\r\n" + std::string(14, ' ') +
                "\r\n");
  std::string lines = ReadFile(seen);
  ASSERT_FALSE(lines.empty());
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    EXPECT_EQ(allowed(lines.substr(at, end - at) + "\n"), given);
    at = end + 1;
  }
}

}  // namespace
