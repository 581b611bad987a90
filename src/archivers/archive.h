// The archiver program's pieces: what an engine reports about an archive,
// how a member is written out, and how a listing is laid out.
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

// --- Formats -----------------------------------------------------------------
enum class Format { Zip, Lzh, Arj, Arc, Zoo, Rar, SevenZip, Other };
// Tells the format from the first bytes of the file.
Format DetectFormat(std::string_view head);

// Whether `path` names a regular file an engine may open; `err` says why not.
bool RegularArchive(const std::string& path, std::string& err);

// Engines. `path` is a host path.
std::unique_ptr<Engine> OpenZipFile(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenZipBuffer(const void* data, std::size_t size,
                                      std::string& err);
std::unique_ptr<Engine> OpenLzhFile(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenLzhBuffer(const void* data, std::size_t size,
                                      std::string& err);
std::unique_ptr<Engine> OpenArj(const std::string& path, std::string& err);
// The members of the ARJ archive open on `fd`, numbered as arj numbers them.
bool ListArjHeaders(int fd, std::vector<Member>& out, std::string& err);
// ARC and ZOO, read here (archive_bytes.h holds what the two share). An
// archive holding a method or header type these readers leave to unar fails
// to open with exactly kNotReadHere in `err`; the caller then opens it with
// OpenUnar.
inline constexpr std::string_view kNotReadHere = "a method not read here";
std::unique_ptr<Engine> OpenArcFile(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenArcBuffer(const void* data, std::size_t size,
                                      std::string& err);
std::unique_ptr<Engine> OpenZooFile(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenZooBuffer(const void* data, std::size_t size,
                                      std::string& err);
std::unique_ptr<Engine> OpenUnar(const std::string& path, std::string& err);
std::unique_ptr<Engine> OpenSevenZip(const std::string& path, std::string& err);

// --- ZIP Reduce --------------------------------------------------------------
// Gives the next packed bytes of a member: at most n into buf; 0 at their
// end, -1 on a read error.
using ReadPacked =
    std::function<std::ptrdiff_t(unsigned char* buf, std::size_t n)>;
// Expands a member packed by Reduce (ZIP methods 2 to 5: factors 1 to 4) of
// `length` bytes into `out`: at most kMemberLimit of them, checked against
// `crc` when the whole member was decoded. Reads only what `in` gives.
bool Unreduce(int factor, const ReadPacked& in, uint64_t length, uint32_t crc,
              Sink& out, std::string& err);

// --- Members -----------------------------------------------------------------
// The member whose stored name equals `want` case-insensitively, else the
// first whose last path component does; nullptr when none.
const Member* SelectMember(const std::vector<Member>& members,
                           std::string_view want);
// True when `word` names a plain file in the current directory.
bool IsPlainFileName(std::string_view word);

// --- Listings ----------------------------------------------------------------
enum class Personality { Pkunzip, Arj, Lha, Arc, Zoo, Unrar, SevenZ, Pak };

// The whole listing, every line ending in CR LF. `archive_length` is the
// archive file's length: where members keep no packed size of their own,
// the totals take it as the packed total.
std::string FormatListing(Personality p, const std::vector<Member>& members,
                          uint64_t archive_length = 0);
// The last line of a listing, without its line end.
std::string TotalsLine(Personality p, const std::vector<Member>& members,
                       uint64_t archive_length = 0);
// A number right-aligned in `width` columns; past that in kilobytes ("K"),
// then megabytes ("M").
std::string FitNumber(uint64_t v, std::size_t width);
// Percentage saved, rounded, 0 when nothing was saved, at most 99.
int SavedPercent(uint64_t length, uint64_t packed);
// The name as shown: control characters become "?".
std::string ShownName(std::string_view name);

}  // namespace arc
