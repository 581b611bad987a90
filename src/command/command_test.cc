// COMMAND.COM run as Tulvek runs it, with a probe program to find.

#include <gtest/gtest.h>

#include "support/test_util.h"

namespace {

using namespace testutil;

const std::string kCommand = kBuild + "/COMMAND.COM";

class command_run : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"cwd", "p1", "p2", "host"})
      std::filesystem::create_directories(root_ / d);
  }
  // Puts the probe at `rel` (under the root).
  void Probe(const std::string& rel) {
    CopyProgram(COMMAND_PROBE, root_ / rel);
  }
  Result Cmd(const std::vector<std::string>& args,
             std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {kCommand};
    argv.insert(argv.end(), args.begin(), args.end());
    env.insert(env.begin(),
               {"TULVEK_PATH=" + (root_ / "p1") + ":" + (root_ / "p2"),
                "PATH=" + (root_ / "host") + ":/usr/bin:/bin"});
    return RunIn(cwd(), argv, env);
  }
  std::string cwd() const { return root_ / "cwd"; }
  std::string probe() const { return root_ / "p1/PROBE.EXE"; }
  TempDir root_;
};

std::string Lines(const std::vector<std::string>& ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\n";
  return s;
}

TEST_F(command_run, WordsArriveAsParsed) {
  Probe("p1/PROBE.EXE");
  Result r = Cmd({" /C PROBE \"a b\" x\"\"y $HOME * ; a|b \"q\"\"q\" "});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Lines({probe(), "[a b]", "[xy]", "[$HOME]", "[*]", "[;]",
                          "[a|b]", "[q\"q]"}));
  // The text split over several arguments is joined with blanks.
  r = Cmd({"/c", "PROBE", "one", "\"two", "words\""});
  EXPECT_EQ(r.out, Lines({probe(), "[one]", "[two words]"}));
}

TEST_F(command_run, RedirectsStandardOutput) {
  Probe("p1/PROBE.EXE");
  std::filesystem::create_directories(root_ / "cwd/my dir");
  WriteFile(root_ / "cwd/out.txt", std::string(1000, 'x'));
  Result r = Cmd({" /C PROBE A >OUT.TXT "});  // the existing out.txt, cut short
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(root_ / "cwd/out.txt"), Lines({probe(), "[A]"}));

  r = Cmd({"/C PROBE B>\"my dir\\new file\" C"});
  EXPECT_EQ(ReadFile(root_ / "cwd/my dir/new file"),
            Lines({probe(), "[B]", "[C]"}));

  r = Cmd({"/C PROBE D >nul"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListDir(cwd()), (std::vector<std::string>{"my dir", "out.txt"}));

  r = Cmd({"/C PROBE E >NOWHERE\\OUT"});
  EXPECT_NE(r.code, 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "cwd/NOWHERE"));
}

TEST_F(command_run, LookupOrder) {
  struct Case {
    std::vector<std::string> files;  // probes, under the root
    std::string command;
    std::string runs;  // the probe that runs, "" for none
  } cases[] = {
      // The current directory (the file area): never, in any spelling.
      {{"cwd/PROBE.EXE", "p1/PROBE.EXE"}, "PROBE", "p1/PROBE.EXE"},
      {{"cwd/PROBE"}, "PROBE", ""},
      {{"cwd/PROBE.EXE"}, "PROBE", ""},
      {{"cwd/probe.com"}, "PROBE", ""},
      {{"cwd/PROBE.EXE"}, ".\\PROBE", ""},  // named relative to it: never
      {{"p1/PROBE.COM", "p2/PROBE.EXE"}, "PROBE", "p1/PROBE.COM"},
      {{"p2/PROBE.EXE"}, "PROBE", "p2/PROBE.EXE"},
      {{"p1/PROBE", "p1/PROBE.COM", "p1/PROBE.EXE"}, "PROBE", "p1/PROBE"},
      {{"p1/PROBE.COM", "p1/PROBE.EXE"}, "probe", "p1/PROBE.COM"},
      {{"p1/probe.exe"}, "PROBE", "p1/probe.exe"},
      {{"p1/PROBE.EXE"}, "PROBE.EXE", "p1/PROBE.EXE"},
      {{"host/PROBE.EXE", "host/PROBE"}, "PROBE", ""},  // the host PATH: never
      {{}, "ls", ""},
      {{"cwd/sub/PROBE.EXE", "p1/PROBE.EXE"}, "sub\\PROBE", ""},
      {{"cwd/sub/PROBE.EXE", "p1/PROBE.EXE"},
       "@/cwd/sub\\PROBE",
       "cwd/sub/PROBE.EXE"},
      {{"cwd/sub/OTHER.EXE", "p1/PROBE.EXE"},
       "@/cwd/sub\\PROBE",
       ""},  // that directory alone
      {{"p2/PROBE.EXE", "p1/PROBE.EXE"}, "@/p2\\probe", "p2/PROBE.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    for (const auto& e : std::filesystem::directory_iterator(root_.path()))
      std::filesystem::remove_all(
          e.path());  // nothing left from the case before
    SetUp();
    for (const std::string& f : c.files) {
      std::filesystem::create_directories(
          std::filesystem::path(root_ / f).parent_path());
      Probe(f);
    }
    std::string command = c.command;
    if (command[0] == '@') command = root_.path() + command.substr(1);
    Result r = Cmd({"/C " + command + " --exit=3"});
    if (c.runs.empty()) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Bad command or file name\r\n");
      continue;
    }
    EXPECT_EQ(r.code, 3) << r.err;
    std::string first = r.out.substr(0, r.out.find('\n'));
    std::filesystem::path ran = first;
    if (ran.is_relative()) ran = cwd() / ran;
    EXPECT_EQ(std::filesystem::weakly_canonical(ran), root_ / c.runs);
  }
}

// No program in the file area (TULVEK_AREA) or below it runs, however it is
// found; relative search path entries are left out without a word (tulvek
// says so once a run).
TEST_F(command_run, NeverRunsWhatLiesInTheArea) {
  struct Case {
    std::string what;
    std::vector<std::string> files;  // probes, under the root
    std::vector<std::pair<std::string, std::string>> links;  // at, to
    std::string path;     // TULVEK_PATH, "@" the root
    std::string command;  // "@" the root
    bool area;            // TULVEK_AREA names cwd
    std::string runs;     // "" for none
    std::string refused;  // the note's program, "" for none
  } cases[] = {
      {"relative entries left out",
       {"cwd/PROBE.EXE", "p1/PROBE.EXE"},
       {},
       ".:cwd:@/p1",
       "PROBE",
       true,
       "p1/PROBE.EXE",
       ""},
      {"an absolute entry in the area",
       {"cwd/PROBE.EXE", "p1/PROBE.EXE"},
       {},
       "@/cwd:@/p1",
       "PROBE",
       true,
       "",
       "cwd/PROBE.EXE"},
      {"the same without an area",
       {"cwd/PROBE.EXE"},
       {},
       "@/cwd",
       "PROBE",
       false,
       "cwd/PROBE.EXE",
       ""},
      {"named below the area",
       {"cwd/sub/PROBE.EXE"},
       {},
       "@/p1",
       "@/cwd/sub/PROBE",
       true,
       "",
       "cwd/sub/PROBE.EXE"},
      {"a host link into the area",
       {"cwd/X.EXE"},
       {{"p1/PROBE.EXE", "cwd/X.EXE"}},
       "@/p1",
       "PROBE",
       true,
       "",
       "p1/PROBE.EXE"},
      {"an area link to a host program",
       {"p2/REAL.EXE"},
       {{"cwd/PROBE.EXE", "p2/REAL.EXE"}},
       "@/cwd",
       "PROBE",
       true,
       "",
       "cwd/PROBE.EXE"},
      {"a link to the area's directory",
       {"cwd/PROBE.EXE"},
       {{"p2/in", "cwd"}},
       "@/p2/in",
       "PROBE",
       true,
       "",
       "p2/in/PROBE.EXE"},
  };
  auto at = [&](std::string s) {
    for (std::size_t i; (i = s.find('@')) != std::string::npos;)
      s.replace(i, 1, root_.path());
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(root_.path()))
      std::filesystem::remove_all(e.path());
    SetUp();
    for (const std::string& f : c.files) {
      std::filesystem::create_directories(
          std::filesystem::path(root_ / f).parent_path());
      Probe(f);
    }
    for (const auto& [link, to] : c.links)
      std::filesystem::create_symlink(root_ / to, root_ / link);
    std::vector<std::string> env = {"TULVEK_PATH=" + at(c.path)};
    if (c.area) env.push_back("TULVEK_AREA=" + cwd());
    Result r = Cmd({"/C " + at(c.command) + " --exit=3"}, env);
    if (c.runs.empty()) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      std::string note = c.refused.empty()
                             ? ""
                             : "tulvek: warning: " + (root_ / c.refused) +
                                   ": lies in the file area; not run\n";
      EXPECT_EQ(r.err, note + "Bad command or file name\r\n");
      continue;
    }
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), root_ / c.runs);
  }
}

TEST_F(command_run, SkipsWhatIsNoProgram) {
  Probe("p1/PROBE.EXE");
  std::filesystem::create_directories(root_ / "cwd/PROBE");  // a directory
  WriteFile(root_ / "cwd/PROBE.COM", "not executable");
  Result r = Cmd({"/C PROBE"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), root_ / "p1/PROBE.EXE");
}

TEST_F(command_run, ExitCodes) {
  Probe("p1/PROBE.EXE");
  EXPECT_EQ(Cmd({"/C PROBE --exit=7"}).code, 7);
  EXPECT_EQ(Cmd({"/C PROBE --exit=0"}).code, 0);
  EXPECT_EQ(Cmd({"/C PROBE --exit=255"}).code, 255);
}

TEST_F(command_run, UsageWithoutCommand) {
  Probe("p1/PROBE.EXE");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{},
                                             {"PROBE"},
                                             {"/C"},
                                             {" /C   "},
                                             {"/C >OUT"},
                                             {"/K PROBE"},
                                             {"/C PROBE >"}}) {
    Result r = Cmd(args);
    EXPECT_NE(r.code, 0) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "cwd/OUT"));
}

// As Tulvek calls it: the archivers from the DOS directory, which is the
// search path when TULVEK_PATH is not set.
TEST_F(command_run, RunsTheArchiversFromTheDosDirectory) {
  SKIP_WITHOUT_FIXTURES("LHA255E.LZH");
  std::filesystem::create_directories(root_ / "cwd/T");
  std::filesystem::copy_file(FixturePath("LHA255E.LZH"), root_ / "cwd/GPL.LZH");
  Result r = Cmd({" /C LHA l /m- GPL.LZH >T\\ARCINFO "}, {"TULVEK_PATH"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string listing = ReadFile(root_ / "cwd/T/ARCINFO");
  EXPECT_NE(listing.find("GPL-2"), std::string::npos) << listing;
  r = Cmd({"/C LHA e /m- " + cwd() + "\\GPL.LZH GPL-2 >NUL"}, {"TULVEK_PATH"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(root_ / "cwd/GPL-2"), 18092u);
  r = Cmd({"/C PKUNZIP -o NOSUCH.ZIP X >NUL"}, {"TULVEK_PATH"});
  EXPECT_NE(r.code, 0);
}

}  // namespace
