// Long names (LONGNAMES): uploads named beyond 8.3 get entries that hold
// their names whole, found again by the whole first word of a line; with
// counters, /N, /F, DONTADOPT, a mask, case twins and a narrow name field.
// Without LONGNAMES they are passed over with one note a run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/area.h"
#include "support/harness.h"
#include "support/program_area.h"

namespace {

using testsupport::Count;
using testsupport::ReadFile;
using testsupport::Result;
using testsupport::WriteFile;

const std::string kCont(14, ' ');  // a continuation line's indent
const std::string kNotFound = " File imported by TULVEK v0.9";

// A DOS name in the default name field of 13 characters.
std::string Field(const std::string& name) {
  return name + std::string(13 - name.size(), ' ');
}

// An entry: its name line (the prefix, then the first description line),
// the further lines and the closing line.
std::string Entry(const std::string& prefix,
                  const std::vector<std::string>& lines) {
  std::string e = prefix + lines[0] + "\r\n";
  for (std::size_t i = 1; i < lines.size(); ++i) e += kCont + lines[i] + "\r\n";
  return e + kCont + "\r\n";
}

struct Upload {
  std::string name;
  std::string diz;  // "" for a file that is no archive
};

// An area of the uploads of today: two long names with a full stop early
// in them, one without, a DOS name, and a long name that is no archive.
const std::vector<Upload> kUploads = {
    {"app-v2.1-linux-x64.zip", "App for Linux\r\nx64 build, static\r\n"},
    {"BETA.ZIP", "Beta tool\r\n"},
    {"game-v1.2-full.zip", "Game full version\r\n"},
    {"longfilename2024.zip", "Long file name\r\nfrom 2024 uploads\r\n"},
    {"notes.v2-2024.txt", ""},
};

// Their new entries with the template [00] and no counter carried.
const std::string kApp = Entry("app-v2.1-linux-x64.zip [00] ",
                               {"App for Linux", "x64 build, static"});
const std::string kBeta = Entry(Field("BETA.ZIP") + "[00] ", {"Beta tool"});
const std::string kGame =
    Entry("game-v1.2-full.zip [00] ", {"Game full version"});
const std::string kLong = Entry("longfilename2024.zip [00] ",
                                {"Long file name", "from 2024 uploads"});
const std::string kNotes = "notes.v2-2024.txt [00] " + kNotFound + "\r\n";

struct Case {
  const char* what;
  std::string cfg;  // after LONGNAMES and DLCOUNTER = [00]
  std::vector<std::string> args;
  std::vector<Upload> uploads;
  std::string old_list;  // "" for none
  std::string list;      // what the run leaves
  std::vector<std::string> processed;
  // The lines of standard error, in any order; "@" stands for the
  // configuration file's path.
  std::vector<std::string> err;
};

// The lines of `text`, sorted.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class LongNames : public testsupport::ProgramArea {
 protected:
  void Fill(const std::vector<Upload>& uploads) {
    testsupport::Run({"/bin/rm", "-rf", Area()});
    mkdir(Area().c_str(), 0755);
    for (const Upload& u : uploads) {
      if (u.diz.empty())
        WriteFile(At(u.name), "not an archive\r\n");
      else
        testsupport::MakeRawZip(At(u.name), {{"FILE_ID.DIZ", u.diz}});
    }
  }
};

// Every long name that is offered is carried whole: the walk, the archiver's
// commands, the entry and its lookup. A long name's line begins in column 1,
// so it ends the entry above it whether or not a full stop comes early in
// it.
TEST_F(LongNames, EntriesOfLongNames) {
  const std::string n29 = std::string(25, 'a') + ".zip";
  const std::string n30 = std::string(26, 'b') + ".zip";
  const Case cases[] = {
      {"new entries with counters",
       "",
       {},
       kUploads,
       "",
       kApp + kBeta + kGame + kLong + kNotes,
       {"app-v2.1-linux-x64.zip", "BETA.ZIP", "game-v1.2-full.zip",
        "longfilename2024.zip", "notes.v2-2024.txt"},
       {}},
      {"entries replaced where they stand, counters carried, any letter case",
       "",
       {},
       kUploads,
       "app-v2.1-linux-x64.zip [5] old app\r\n"
       "              old app second\r\n"
       "BETA.ZIP     [0012] old beta\r\n"
       "LONGFILENAME2024.ZIP [77] old long\r\n"
       "              old long second\r\n"
       "GAME-V1.2-FULL.ZIP  [9] old game\r\n",
       Entry("app-v2.1-linux-x64.zip [05] ",
             {"App for Linux", "x64 build, static"}) +
           Entry(Field("BETA.ZIP") + "[12] ", {"Beta tool"}) +
           Entry("longfilename2024.zip [77] ",
                 {"Long file name", "from 2024 uploads"}) +
           Entry("game-v1.2-full.zip [09] ", {"Game full version"}) + kNotes,
       {"app-v2.1-linux-x64.zip", "BETA.ZIP", "game-v1.2-full.zip",
        "longfilename2024.zip", "notes.v2-2024.txt"},
       {}},
      {"/N passes over what the list names, by the whole first word",
       "",
       {"/N"},
       kUploads,
       "LONGFILENAME2024.ZIP [77] old long\r\n"
       "app-v2.1-linux-x64.zip[5] glued: no word of its own\r\n"
       "game-v1.2-full.zip.old  another file\r\n",
       "LONGFILENAME2024.ZIP [77] old long\r\n"
       "app-v2.1-linux-x64.zip[5] glued: no word of its own\r\n"
       "game-v1.2-full.zip.old  another file\r\n" +
           kApp + kBeta + kGame + kNotes,
       {"app-v2.1-linux-x64.zip", "BETA.ZIP", "game-v1.2-full.zip",
        "notes.v2-2024.txt"},
       {}},
      {"/F puts each first, the last handled on top",
       "",
       {"/F"},
       kUploads,
       "BETA.ZIP     [3] old beta\r\n"
       "LONGFILENAME2024.ZIP [77] old long\r\n",
       kNotes +
           Entry("longfilename2024.zip [77] ",
                 {"Long file name", "from 2024 uploads"}) +
           kGame + Entry(Field("BETA.ZIP") + "[03] ", {"Beta tool"}) + kApp,
       {"app-v2.1-linux-x64.zip", "BETA.ZIP", "game-v1.2-full.zip",
        "longfilename2024.zip", "notes.v2-2024.txt"},
       {}},
      // Split at the first full stop, as a DOS name is, notes.v2-2024.txt
      // would have the extension V2- and backup.tar-2024.zip TAR.
      {"DONTADOPT takes a long name's extension after its last full stop",
       "DONTADOPT = *.TXT\r\nDONTADOPT = *.TAR\r\n",
       {},
       {kUploads[0],
        {"backup.tar-2024.zip", "Backup\r\n"},
        kUploads[1],
        kUploads[4]},
       "",
       kApp + Entry("backup.tar-2024.zip [00] ", {"Backup"}) + kBeta,
       {"app-v2.1-linux-x64.zip", "backup.tar-2024.zip", "BETA.ZIP"},
       {}},
      {"a mask matches the whole name",
       "",
       {"*-full.zip"},
       kUploads,
       "",
       kGame,
       {"game-v1.2-full.zip"},
       {}},
      {"case twins: the first in byte order stands, the list's in any case",
       "",
       {},
       {{"LongFileName2024.zip", "Twin that stands\r\n"},
        {"longfilename2024.zip", "Twin passed over\r\n"}},
       "LONGFILENAME2024.ZIP [4] old\r\n",
       Entry("LongFileName2024.zip [04] ", {"Twin that stands"}),
       {"LongFileName2024.zip"},
       {"tulvek: warning: longfilename2024.zip: differs from "
        "LongFileName2024.zip only in letter case, passed over"}},
      // With a name field of 9 LONGNAME.ZIP would be the first nine
      // characters of a line and take the long name's entry.
      {"a narrow name field is widened: no DOS name takes a long one's entry",
       "FIRSTCOLLUMN = 10\r\n",
       {},
       {{"LONGNAME.ZIP", "Short name\r\n"},
        {"longname.zip-2024.zip", "Long name\r\n"}},
       "longname.zip-2024.zip [3] old\r\n",
       Entry("longname.zip-2024.zip [03] ", {"Long name"}) +
           Entry(Field("LONGNAME.ZIP") + "[00] ", {"Short name"}),
       {"LONGNAME.ZIP", "longname.zip-2024.zip"},
       {"tulvek: @:3: FIRSTCOLLUMN: 10 leaves no room for a DOS name and a "
        "blank under LONGNAMES; taken as 14"}},
      {"a name a list line cannot hold, and one with a blank",
       "MAXLINELENGTH = 30\r\n",
       {},
       {{n29, "Cut away\r\n"},
        {n30, "Too long\r\n"},
        {"with a blank 2024.zip", "Blank\r\n"}},
       "",
       n29 + " \r\n" + kCont + "\r\n",
       {n29},
       {"tulvek: warning: " + n30 +
            ": name of 30 characters, not shorter than MAXLINELENGTH 30, "
            "passed over",
        "tulvek: warning: with a blank 2024.zip: not a plain DOS name, "
        "passed over"}},
  };
  const std::string cfg_path = tmp_ / "prog/TULVEK.CFG";
  // The member extracted in the archiver worker, and by the archiver
  // started through COMMAND.COM.
  for (bool worker : {true, false}) {
    UseWorker(worker);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (worker ? ", worker" : ", child"));
      Cfg("LONGNAMES\r\nDLCOUNTER = [00]\r\n" + c.cfg);
      Fill(c.uploads);
      if (!c.old_list.empty()) WriteFile(At("FILES.BBS"), c.old_list);
      Result r = Tulvek(c.args);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(ReadFile(At("FILES.BBS")), c.list);
      std::string processed;
      for (const std::string& n : c.processed)
        processed += " Now...processing... " + n + "\r\n";
      std::string said;
      for (std::size_t at = r.out.find(" Now..."); at != std::string::npos;
           at = r.out.find(" Now...", at + 1))
        said += r.out.substr(at, r.out.find('\n', at) + 1 - at);
      EXPECT_EQ(said, processed);
      std::vector<std::string> err = c.err;
      for (std::string& l : err)
        if (std::size_t at = l.find('@'); at != std::string::npos)
          l.replace(at, 1, cfg_path);
      std::sort(err.begin(), err.end());
      EXPECT_EQ(SortedLines(r.err), err) << r.err;
    }
  }
}

// Without LONGNAMES a run is as it always was: the long names are passed
// over, one note standing for them all, the first in name order.
TEST_F(LongNames, WithoutLongNamesOneNoteForThemAll) {
  Fill(kUploads);
  Result r = Tulvek();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(At("FILES.BBS")), Entry(Field("BETA.ZIP"), {"Beta tool"}));
  EXPECT_EQ(r.err,
            "tulvek: warning: app-v2.1-linux-x64.zip: name longer than 12 "
            "characters, passed over; so are all such names, with no further "
            "note (LONGNAMES in TULVEK.CFG offers them)\n");
  EXPECT_EQ(Count(r.out, "processing"), 1) << r.out;
}

}  // namespace
