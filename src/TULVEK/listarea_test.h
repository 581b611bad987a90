// The file area the list's unit tests work in: a scratch directory holding
// the list and the work directory T, with the layout settings at their
// defaults.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "DIZCFG/dizcfg.h"
#include "TULVEK/tulvek.h"
#include "support/harness.h"

namespace listtest {

using testsupport::Exists;
using testsupport::InChild;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A name in the default name field of 13 characters.
inline std::string N(const std::string& name) {
  return name + std::string(13 - name.size(), ' ');
}
// The default indentation of continuation and closing lines.
inline const std::string C(14, ' ');

inline const std::string kSuputil =
    "Super Utility 2\r\n-----\r\nA tool that does many things.\r\n\r\n"
    "Shareware.\r\n";

class ListArea : public testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "T").c_str(), 0777);
    Defaults();
    DizCFG::Fbbspath = dir_.path() + "/";
    DizCFG::Workpath = dir_.path() + "/";
  }
  // Leaves the settings as the other tests of the program expect them.
  void TearDown() override { Defaults(); }
  static void Defaults() {
    DizCFG::Fbbspath = "";
    DizCFG::Workpath = "";
    DizCFG::Fbbsname = "FILES.BBS";
    DizCFG::Nodiz = " File imported by TULVEK v0.9";
    DizCFG::FirstCol = 14;
    DizCFG::NextCols = 14;
    DizCFG::lineLength = 78;
    DizCFG::Maxlines = 20;
    DizCFG::PreDesc = " ";
    DizCFG::DLCstring = "";
    DizCFG::AddArcInfo = DizCFG::AddToTop = DizCFG::DELGfx = false;
    DizCFG::Onlynewer = false;
    Tulvek::ArcLength = "       ";
    Tulvek::ArcNrFiles = "    ";
    Tulvek::ArcRatio = " 0   ";
  }
  void List(const std::string& bytes) { WriteFile(dir_ / "FILES.BBS", bytes); }
  std::string List() { return ReadFile(dir_ / "FILES.BBS"); }
  void Diz(const std::string& bytes, const std::string& name = "FILE_ID.DIZ") {
    WriteFile(dir_ / ("T/" + name), bytes);
  }
  // One call of the writer, then a checkpoint; afterwards the description
  // file must be gone, and no helper file may ever have been made.
  void Add(const std::string& arc, const std::string& diz = "FILE_ID.DIZ") {
    Tulvek::NewFileDesc(arc, diz);
    Tulvek::ForgetList();
    EXPECT_FALSE(Exists(dir_ / "FBBS.$$$"));
    EXPECT_FALSE(Exists(dir_ / "FBBS.$$2"));
    if (!diz.empty()) {
      EXPECT_FALSE(Exists(dir_ / ("T/" + diz)));
    }
  }
  TempDir dir_;
};

}  // namespace listtest
