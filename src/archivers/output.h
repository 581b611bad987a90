// The file a member is written to: a new file beside the target that takes
// the target's name only when the member came out whole and checked.
#pragma once

#include <string>

#include "engine.h"

namespace arc {

// In the archiver worker the member is not written to the current directory
// but made in memory (platform/memfiles.h) for the program that gave the
// command. What the current directory holds under the name then has no
// bearing: nothing is written there.
class OutputFile : public Sink {
 public:
  // `name` is a plain file name in the current directory.
  explicit OutputFile(std::string name);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(std::string& err);
  bool Write(const char* data, std::size_t n) override;
  // Puts the file in place. Refuses when the name is taken by anything but a
  // regular file (a symbolic link above all).
  bool Commit(std::string& err);
  void Discard();
  std::size_t written() const;

 private:
  std::string name_;
  std::string tmp_;
  int fd_ = -1;
  bool in_memory_ = false;  // fd_ is a file made in memory
  std::size_t written_ = 0;
  bool failed_ = false;
};

}  // namespace arc
