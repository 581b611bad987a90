// A test fixture: a private copy of the program with a TULVEK.CFG of its
// own, an empty file area it runs in, and a directory for the sync files of
// its pause points.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/area.h"
#include "support/harness.h"

namespace testsupport {

class ProgramArea : public testing::Test {
 protected:
  void SetUp() override {
    prog_ = InstallCopy(tmp_ / "prog");
    mkdir(Area().c_str(), 0755);
    mkdir(Sync().c_str(), 0755);
    opt_.cwd = Area();
  }
  std::string Area() const { return tmp_ / "area"; }
  // Our own programs run in the archiver worker, or started as children
  // (as where no worker can be had).
  void UseWorker(bool worker) {
    if (worker)
      opt_.env.erase("TULVEK_TEST_NO_WORKER");
    else
      opt_.env["TULVEK_TEST_NO_WORKER"] = "1";
  }
  std::string At(const std::string& name) const { return Area() + "/" + name; }
  std::string Sync() const { return tmp_ / "sync"; }
  void Cfg(const std::string& text) {
    WriteFile(tmp_ / "prog/TULVEK.CFG", text);
  }
  // An archive holding FILE_ID.DIZ with these bytes.
  void Zip(const std::string& name, const std::string& diz) {
    MakeZip(At(name), {{"FILE_ID.DIZ", diz}}, tmp_.path());
  }
  // The program, then `args`. (Built up from the program rather than
  // inserted before the arguments: GCC 12 at -O2 warns falsely on a
  // string inserted at a vector's front here.)
  std::vector<std::string> Args(std::vector<std::string> args) const {
    std::vector<std::string> all{prog_};
    all.reserve(args.size() + 1);
    for (std::string& a : args) all.push_back(std::move(a));
    return all;
  }
  Result Tulvek(std::vector<std::string> args = {}) {
    return testsupport::Run(Args(std::move(args)), opt_);
  }
  TempDir tmp_;
  std::string prog_;
  Options opt_;
};

}  // namespace testsupport
