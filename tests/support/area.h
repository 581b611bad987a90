// What the end-to-end tests share about file areas: the list lines the
// program writes, what it prints, and archives made to measure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The default "not found" description.
inline constexpr char kNodiz[] = " File imported by TULVEK v0.9";

// A name line with the default layout: the name in a field of 13.
std::string NameLine(std::string name, const std::string& text);

// The description of the good archive the tests put in areas, and the entry
// the program makes of it for `name`.
inline constexpr char kGoodDiz[] =
    "A good archive\r\nwith a proper description\r\n";
std::string GoodEntry(std::string name);

// The entry of an archive without a description: the name in a field of
// 13, then the default text.
std::string NotFound(const std::string& name);

// What the program printed after its run summary ("<no summary>" and all of
// it when there is none).
std::string AfterSummary(const std::string& out);

// A ZIP written with libzip, so that member names and kinds can be anything
// a stranger might upload; `link` members are symbolic links.
struct ZipMember {
  std::string name, data;
  bool link = false;
};
void MakeRawZip(const std::string& path, const std::vector<ZipMember>& members);

// A ZIP made by Info-ZIP's zip, paths left out (-j) and without extra
// fields (-X): the members' data are written into `work` (made where it is
// missing), zipped in the order given and removed again; `opts` go before
// the archive's name (-0 stores, -P sets a password). `link` is not read.
void MakeZip(const std::string& zip, const std::vector<ZipMember>& members,
             const std::string& work,
             const std::vector<std::string>& opts = {});

// The files beside the list that a run could leave there: a new list
// unfinished (.new-) or complete and being copied in place (.full-), and
// any named FBBS.*.
std::vector<std::string> Leftovers(const std::string& dir);

// Length, member count and saving as lsar reads the archive.
struct Figures {
  long long length = 0, files = 0;
  double saved = 0;
};
Figures TrueFigures(const std::string& archive);

// A small tmpfs of its own, where the machine lets the test mount one.
class SmallDisk {
 public:
  // `inodes`, when given, bounds the files and directories it holds (the
  // root directory is one).
  SmallDisk(const std::string& dir, std::size_t bytes, std::size_t inodes = 0);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return mounted_; }
  // Fills the disk to its last byte.
  void Fill();
  void ReadOnly();

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace testsupport
