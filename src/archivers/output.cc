// The file a member is written to.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/memfiles.h"

namespace arc {

// Writes a member under a temporary name and renames it at Commit, or makes it in memory when
// memfiles says so. Open comes first, then Write, then Commit; a failed write is remembered and
// makes Commit discard. The destructor discards whatever was not committed.
OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile() { Discard(); }

std::size_t OutputFile::written() const { return written_; }

bool OutputFile::Open(std::string& err) {
  if (memfiles::MakingInMemory()) {
    fd_ = memfiles::Make(name_);
    in_memory_ = fd_ >= 0;
    if (!in_memory_) err = "cannot create " + name_;
    return in_memory_;
  }
  std::string tmpl = "./TVK" + std::to_string(getpid()) + "XXXXXX";
  fd_ = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd_ < 0) {
    err = std::string("cannot create a file here: ") + std::strerror(errno);
    return false;
  }
  // Set only once the file exists, so Discard never unlinks a name that was not made.
  tmp_ = tmpl;
  return true;
}

bool OutputFile::Write(const char* data, std::size_t n) {
  if (fd_ < 0 || failed_) return false;
  if (in_memory_) {
    failed_ = dos::Write(fd_, data, n) != 0;
    if (!failed_) written_ += n;
    return !failed_;
  }
  // write() may take less than asked: with 4 of 10 bytes taken, 6 are left for the next round.
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    written_ += static_cast<std::size_t>(w);
  }
  return true;
}

bool OutputFile::Commit(std::string& err) {
  if (fd_ < 0 || failed_) {
    err = "write error";
    Discard();
    return false;
  }
  if (in_memory_) {
    // Made whole: it stays made, for the program to take.
    (void)dos::Close(fd_);
    fd_ = -1;
    in_memory_ = false;
    return true;
  }
  struct stat st;
  if (lstat(name_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    err = name_ + " exists and is not a regular file";
    Discard();
    return false;
  }
  // The umask can only be read by setting it, so it is put back at once. mkostemp makes the file
  // 0600; with a umask of 022 it becomes 0644.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  if (::close(fd_) != 0) {
    // The descriptor must not be closed twice, so Discard sees -1 and only unlinks.
    fd_ = -1;
    err = "write error";
    Discard();
    return false;
  }
  fd_ = -1;
  // rename() replaces the name itself and never follows a link there.
  if (std::rename(tmp_.c_str(), name_.c_str()) != 0) {
    err = std::string("cannot create ") + name_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  tmp_.clear();
  return true;
}

// A second call finds fd_ at -1 and tmp_ empty, and does nothing.
void OutputFile::Discard() {
  if (in_memory_) {
    memfiles::Unmake(fd_);
    fd_ = -1;
    in_memory_ = false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

}  // namespace arc
