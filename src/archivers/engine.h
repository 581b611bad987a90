// What an engine reports about an archive (its members) and the interface
// every format's engine offers: list the members, write one out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace arc {

// No more than this much of a member is ever written; decoding stops there.
inline constexpr std::size_t kMemberLimit = std::size_t{1} << 20;

enum class Kind { File, Directory, Link, Device, Other };

struct Member {
  std::string name;  // stored name with its path, as the archive holds it
  uint64_t length = 0;
  uint64_t packed = 0;
  // False where the format keeps no packed size of its own for the member
  // (members of a 7-Zip archive share their packed streams).
  bool packed_known = true;
  std::string method;
  int64_t mtime = -1;  // host time, -1 when unknown
  Kind kind = Kind::File;
  bool encrypted = false;
  std::size_t index = 0;  // the engine's own number for the member
};

// Receives a member's data. Write returns false when the data cannot be kept.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(const char* data, std::size_t n) = 0;
};

// One open archive. Extract writes at most kMemberLimit bytes of the member
// and fails (with a one-line reason) on damage, a failed check sum or a
// member it will not write.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual bool List(std::vector<Member>& out, std::string& err) = 0;
  virtual bool Extract(const Member& m, Sink& sink, std::string& err) = 0;
};

class Bytes;  // an archive's bytes (archive_bytes.h)

// Engines. `path` is a host path. The ...Bytes forms read an archive opened
// already (the archivers read its head to tell its format); nullptr bytes
// give nullptr.
std::unique_ptr<Engine> OpenZipFile(const std::string& path, std::string& err);
// The ZIP archive on the regular file `fd` (closed with the engine) of
// `size` bytes, whose first bytes `head` were read already: libzip's reads
// are served from `head` or with pread.
std::unique_ptr<Engine> OpenZipFd(int fd, uint64_t size, std::string head,
                                  const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenZipBuffer(const void* data, std::size_t size,
                                      std::string& err);
// The ZIP archive `bytes`, read whole from the file `path` (which a member
// libzip does not decode is read from).
std::unique_ptr<Engine> OpenZipBytes(std::string bytes, const std::string& path,
                                     std::string& err);
std::unique_ptr<Engine> OpenLzhFile(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenLzhBuffer(const void* data, std::size_t size,
                                      std::string& err);
std::unique_ptr<Engine> OpenLzhBytes(std::unique_ptr<Bytes> bytes);
std::unique_ptr<Engine> OpenArj(const std::string& path, std::string& err);
// The members of the ARJ archive open on `fd`, numbered as arj numbers them.
bool ListArjHeaders(int fd, std::vector<Member>& out, std::string& err);
// ARC and ZOO, read here (scanned_archive.h holds what the two share). An
// archive holding a method or header type these readers leave to unar fails
// to open with exactly kNotReadHere in `err`; the caller then opens it with
// OpenUnar.
inline constexpr std::string_view kNotReadHere = "a method not read here";
std::unique_ptr<Engine> OpenArcFile(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenArcBuffer(const void* data, std::size_t size,
                                      std::string& err);
// `path`: the file unar reads PAK's members from.
std::unique_ptr<Engine> OpenArcBytes(std::unique_ptr<Bytes> bytes,
                                     const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenZooFile(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenZooBuffer(const void* data, std::size_t size,
                                      std::string& err);
std::unique_ptr<Engine> OpenZooBytes(std::unique_ptr<Bytes> bytes,
                                     std::string& err);
// unar lists (lsar) and extracts the whole archive.
std::unique_ptr<Engine> OpenUnar(const std::string& path, std::string& err);
// The check sum a reader of our own found in the archive for a member.
struct StoredCheck {
  enum Kind { kNone, kCrc32, kCrc16 } kind = kNone;
  uint32_t value = 0;
};
// One member, listed by a reader of our own, streamed by one `unar -o -`:
// `m.index` is its number in the archive (as unar numbers members) and
// `check` what its data is checked against; kNone runs `lsar -t` on it.
bool ExtractWithUnar(const std::string& path, const Member& m,
                     StoredCheck check, Sink& sink, std::string& err);
// libarchive's readers, in the process.
enum class ReadAs { SevenZip, Rar, Rar5 };
std::unique_ptr<Engine> OpenSevenZip(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenRar5(const std::string& path, std::string& err);
// One member, by its number in the archive (`m.index`), whose length is
// `m.length`.
bool ExtractWithLibarchive(const std::string& path, ReadAs as, const Member& m,
                           Sink& sink, std::string& err);
// RAR: the block headers read here (the listing, with packed sizes); the
// members through libarchive (RAR 5, and 2.9 to 4 when not solid) or unar.
// An archive the header reader does not take (volumes, encrypted headers)
// goes whole to unar (RAR 1.5 to 4) or libarchive (RAR 5).
std::unique_ptr<Engine> OpenRar(const std::string& path, std::string& err);
// The listing alone (the fuzz target's): its members do not come out.
std::unique_ptr<Engine> OpenRarBuffer(const void* data, std::size_t size,
                                      std::string& err);

}  // namespace arc
