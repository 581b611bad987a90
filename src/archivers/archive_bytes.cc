// Reading an archive's bytes at positions.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include "archive_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace arc {
namespace {

// Bytes read whole, kept here.
class WholeBytes : public Bytes {
 public:
  explicit WholeBytes(std::string b) : data_(std::move(b)) {
    size = data_.size();
  }
  std::size_t ReadAt(uint64_t pos, void* buf, std::size_t n) override {
    if (pos >= size) return 0;
    std::size_t a = static_cast<std::size_t>(std::min<uint64_t>(n, size - pos));
    if (a > 0) std::memcpy(buf, data_.data() + pos, a);
    return a;
  }

 private:
  std::string data_;
};

// The pointer is borrowed: the class neither copies nor frees the bytes.
class MemoryBytes : public Bytes {
 public:
  MemoryBytes(const void* d, std::size_t n)
      : data_(static_cast<const unsigned char*>(d)) {
    size = n;
  }
  std::size_t ReadAt(uint64_t pos, void* buf, std::size_t n) override {
    if (pos >= size) return 0;
    // pos is below size here, so size - pos cannot wrap. With size 10, pos 8 and n 5 the caller
    // gets 2 bytes.
    std::size_t a = static_cast<std::size_t>(std::min<uint64_t>(n, size - pos));
    if (a > 0) std::memcpy(buf, data_ + pos, a);
    return a;
  }

 private:
  const unsigned char* data_;
};

// The readers ask for a few bytes at a time. The archive's head (the whole
// of a small archive) is read at once, so that a small archive's listing,
// its end and its member's data come from that one read. Past the head,
// reads go through a window, filled with what was asked for and at most
// kStep bytes more, so that a walk from header to header reads little of
// the members it passes. Nothing is read past the size the archive had when
// it was opened.
class FileBytes : public Bytes {
 public:
  FileBytes(int fd, uint64_t n, std::string head)
      : fd_(fd), head_(std::move(head)) {
    size = n;
    if (head_.size() > n) head_.resize(static_cast<std::size_t>(n));
  }
  ~FileBytes() override { ::close(fd_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  std::size_t ReadAt(uint64_t pos, void* buf, std::size_t n) override {
    if (pos >= size) return 0;
    n = static_cast<std::size_t>(std::min<uint64_t>(n, size - pos));
    auto* out = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      uint64_t at = pos + done;
      if (at < head_.size()) {
        std::size_t take = std::min<std::size_t>(
            n - done, head_.size() - static_cast<std::size_t>(at));
        std::memcpy(out + done, head_.data() + at, take);
        done += take;
        continue;
      }
      if (at < win_pos_ || at >= win_pos_ + win_len_) {
        if (n - done >= sizeof win_)
          return done + Direct(at, out + done, n - done);
        std::size_t want = static_cast<std::size_t>(
            std::min<uint64_t>({sizeof win_, n - done + kStep, size - at}));
        win_pos_ = at;
        win_len_ = Direct(at, win_, want);
        if (win_len_ == 0) break;
      }
      std::size_t off = static_cast<std::size_t>(at - win_pos_);
      std::size_t take = std::min(n - done, win_len_ - off);
      std::memcpy(out + done, win_ + off, take);
      done += take;
    }
    return done;
  }

 private:
  std::size_t Direct(uint64_t pos, char* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r =
          ::pread(fd_, buf + done, n - done, static_cast<off_t>(pos + done));
      if (r < 0 && errno == EINTR) continue;
      // End of file and a read error both end the loop; the caller sees only a smaller count.
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }

  static constexpr std::size_t kStep = 4096;
  int fd_;
  std::string head_;
  char win_[64 * 1024] = {};
  uint64_t win_pos_ = 0;
  std::size_t win_len_ = 0;
};

}  // namespace

std::unique_ptr<Bytes> OpenFileBytes(const std::string& path,
                                     std::string& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    err = "not a regular file";
    return nullptr;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  std::string head(
      static_cast<std::size_t>(std::min<uint64_t>(size, kArchiveHead)), '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    ssize_t r = ::pread(fd, head.data() + got, head.size() - got,
                        static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  head.resize(got);
  return std::make_unique<FileBytes>(fd, size, std::move(head));
}

std::unique_ptr<Bytes> FileBytesOf(int fd, uint64_t size, std::string head) {
  return std::make_unique<FileBytes>(fd, size, std::move(head));
}

std::unique_ptr<Bytes> WholeBytesOf(std::string bytes) {
  return std::make_unique<WholeBytes>(std::move(bytes));
}

std::unique_ptr<Bytes> MemoryBytesOf(const void* data, std::size_t size) {
  return std::make_unique<MemoryBytes>(data, size);
}

bool ByteReader::Fill() {
  if (pos_ >= end_) return false;
  std::size_t want =
      static_cast<std::size_t>(std::min<uint64_t>(sizeof buf_, end_ - pos_));
  len_ = bytes_.ReadAt(pos_, buf_, want);
  at_ = 0;
  pos_ += len_;
  if (len_ < want) {
    short_ = true;
    end_ = pos_;  // nothing more comes
  }
  return len_ > 0;
}

}  // namespace arc
