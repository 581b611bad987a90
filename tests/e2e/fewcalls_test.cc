// A run that touches little: the list trusted unread only where its change
// time can be trusted, the listing and the description taken from the
// worker without files in T, and the program's own paths looked up once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

class fewcalls : public testing::Test {
 protected:
  void SetUp() override {
    prog_ = InstallCopy(tmp_ / "prog");
    mkdir(Area().c_str(), 0755);
    mkdir(Sync().c_str(), 0755);
    opt_.cwd = Area();
  }
  std::string Area() const { return tmp_ / "area"; }
  std::string At(const std::string& name) const { return Area() + "/" + name; }
  std::string Sync() const { return tmp_ / "sync"; }
  void Cfg(const std::string& text) {
    WriteFile(tmp_ / "prog/TULVEK.CFG", text);
  }
  // An archive holding FILE_ID.DIZ with these bytes.
  void Zip(const std::string& name, const std::string& diz) {
    std::string src = tmp_ / "FILE_ID.DIZ";
    WriteFile(src, diz);
    ASSERT_EQ(
        testsupport::Run({"/usr/bin/zip", "-q", "-j", "-X", At(name), src})
            .exit_code,
        0);
    unlink(src.c_str());
  }
  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), prog_);
    return args;
  }
  TempDir tmp_;
  std::string prog_;
  Options opt_;
};

// Writes `bytes` over the start of the file, in place: the same inode, and
// the same size when they are as long as what they replace.
void WriteInPlace(const std::string& path, const std::string& bytes,
                  off_t at = 0) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
  close(fd);
}

// A board that counts a download twice in quick succession, rewriting the
// list in place each time: once just before the run reads the list, once
// just after, both within one tick of the clock where the file system's
// change times are that coarse. The size, the inode and perhaps the change
// time stay; the second count is still caught and carried over.
TEST_F(fewcalls, ARewriteInTheTickOfTheReadIsCaught) {
  Cfg("DLCOUNTER [00]\r\n");
  const std::string list = "A.ZIP        [06] old a\r\n";
  WriteFile(At("FILES.BBS"), list);
  Zip("A.ZIP", "About A\r\n");
  Options o = opt_;
  for (auto& [k, v] : PauseAt(Sync(), "list-open,list-read")) o.env[k] = v;
  std::atomic<bool> done = false;
  std::thread releaser;
  {
    Background run(Args({"A.ZIP"}), o);
    ASSERT_TRUE(Reached(Sync(), "list-open"));
    WriteInPlace(At("FILES.BBS"), "A.ZIP        [07]");
    Release(Sync(), "list-open");
    ASSERT_TRUE(Reached(Sync(), "list-read"));
    WriteInPlace(At("FILES.BBS"), "8", 15);
    Release(Sync(), "list-read");
    // The reads that follow go on unheld.
    releaser = std::thread([&] {
      while (!done) {
        for (const char* p : {"list-open", "list-read"})
          if (Exists(Sync() + "/" + p + ".reached")) {
            unlink((Sync() + "/" + p + ".reached").c_str());
            Release(Sync(), p);
          }
        usleep(2000);
      }
    });
    Result r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  done = true;
  releaser.join();
  EXPECT_EQ(ReadFile(At("FILES.BBS")),
            "A.ZIP        [08] About A\r\n              \r\n");
}

}  // namespace
