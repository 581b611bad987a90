// The fixture of the configuration reader's tests: a scratch directory for
// the file, and the settings put back as they were after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/settings_snapshot.h"
#include "support/harness.h"

namespace cfgtest {

class ReadCfgTest : public testing::Test {
 protected:
  void TearDown() override { saved_.Restore(); }
  // Reads `text` as the configuration file.
  void Cfg(const std::string& text) {
    testsupport::WriteFile(dir_ / "TULVEK.CFG", text);
    DizCFG::ReadCfgFrom(dir_ / "TULVEK.CFG");
  }
  DizCFG::SettingsSnapshot saved_;
  testsupport::TempDir dir_;
};

}  // namespace cfgtest
