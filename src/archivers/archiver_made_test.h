// The archives the archiver tests make here with Debian's zip, arj and arc,
// in a scratch directory with a second one to extract into, and the packed
// total lsar reports for them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_util.h"

namespace archtest {

using testutil::Result;
using testutil::RunIn;
using testutil::TempDir;
using testutil::WriteFile;

// Total compressed size as lsar reports it, to check the ratio against.
inline uint64_t LsarPacked(const std::string& archive) {
  Result r = RunIn("/", {"/usr/bin/lsar", "-j", archive});
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  uint64_t packed = 0;
  if (j.is_object() && j.contains("lsarContents"))
    for (const auto& e : j["lsarContents"])
      packed += e.value("XADCompressedSize", uint64_t{0});
  return packed;
}

// Archives made here: FILE_ID.DIZ, a compressible BIG.TXT, sub/NOTE.TXT.
class archiver_made : public ::testing::Test {
 protected:
  void SetUp() override {
    diz_ = "Tulvek test archive\r\nSecond line of the description\r\n";
    for (int i = 0; i < 400; ++i)
      big_ +=
          "Line " + std::to_string(i % 7) + " of a text that repeats itself\n";
    note_ = "a note\n";
    WriteFile(src_ / "FILE_ID.DIZ", diz_);
    WriteFile(src_ / "BIG.TXT", big_);
    WriteFile(src_ / "sub/NOTE.TXT", note_);
  }
  uint64_t Total3() const { return diz_.size() + big_.size() + note_.size(); }
  std::string Made(const std::string& name) const { return src_ / name; }
  // "/tmp/x\NAME": a DOS path with both separators, as Tulvek writes it.
  std::string DosPath(const std::string& name) const {
    return src_.path() + "\\" + name;
  }

  TempDir src_, cwd_;
  std::string diz_, big_, note_;
};

}  // namespace archtest
