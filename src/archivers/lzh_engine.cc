// LZH through the lhasa library, in the process: lhasa's reader walks the
// headers, and one of its decoders unpacks the chosen member straight from
// the archive bytes, so decoding can stop at the member limit.
//
// Part of a stand-in DOS program: it calls the host (POSIX) itself, beside
// platform/dos.h.

#include <lhasa.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "archive_bytes.h"
#include "engine.h"

namespace arc {
namespace {

// Where a member's data lies, and what it must decode to.
struct Entry {
  uint64_t data_pos = 0;
  uint64_t data_len = 0;
  uint64_t length = 0;
  uint16_t crc = 0;
  std::string method;
};

bool SameByte(char shown, unsigned char raw) {
  if (shown == '/') return raw == '/' || raw == '\\' || raw == 0xFF;
  auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  return up(static_cast<unsigned char>(shown)) == up(raw);
}

// lhasa shows the upper-case names of DOS archives in lower case; a DOS
// listing shows them as stored. Finds `shown` among the raw header bytes and
// takes the case from there.
std::string StoredCase(const char* shown, const uint8_t* raw, std::size_t n) {
  std::string s = shown ? shown : "";
  if (s.empty() || !raw || n < s.size()) return s;
  for (std::size_t at = 0; at + s.size() <= n; ++at) {
    std::size_t i = 0;
    while (i < s.size() && SameByte(s[i], raw[at + i])) ++i;
    if (i < s.size()) continue;
    for (i = 0; i < s.size(); ++i)
      if (s[i] != '/') s[i] = static_cast<char>(raw[at + i]);
    return s;
  }
  return s;
}

class LzhEngine : public Engine {
 public:
  explicit LzhEngine(std::unique_ptr<Bytes> bytes) : bytes_(std::move(bytes)) {}

  bool List(std::vector<Member>& out, std::string& err) override;
  bool Extract(const Member& m, Sink& sink, std::string& err) override;

 private:
  static int StreamRead(void* h, void* buf, std::size_t n);
  static int StreamSkip(void* h, std::size_t n);
  static void StreamClose(void*) {}
  static std::size_t DecoderRead(void* buf, std::size_t n, void* h);

  bool CleanEnd(uint64_t at) const;

  std::unique_ptr<Bytes> bytes_;
  uint64_t pos_ = 0;
  bool skip_failed_ = false;
  std::vector<Entry> entries_;
  // Decoding state.
  uint64_t dec_pos_ = 0;
  uint64_t dec_end_ = 0;
  bool dec_short_ = false;
};

int LzhEngine::StreamRead(void* h, void* buf, std::size_t n) {
  auto* e = static_cast<LzhEngine*>(h);
  if (n > 1 << 20) n = 1 << 20;
  std::size_t got = e->bytes_->ReadAt(e->pos_, buf, n);
  e->pos_ += got;
  return static_cast<int>(got);
}

int LzhEngine::StreamSkip(void* h, std::size_t n) {
  auto* e = static_cast<LzhEngine*>(h);
  if (n > e->bytes_->size - std::min(e->pos_, e->bytes_->size)) {
    e->skip_failed_ = true;
    return 0;
  }
  e->pos_ += n;
  return 1;
}

// What follows the last member: nothing, the end mark (a zero byte), or the
// Ctrl-Z / zero padding of a transfer. Anything else is a header lhasa could
// not read.
bool LzhEngine::CleanEnd(uint64_t at) const {
  unsigned char buf[512];
  while (at < bytes_->size) {
    std::size_t got = bytes_->ReadAt(at, buf, sizeof buf);
    if (got == 0) return false;
    for (std::size_t i = 0; i < got; ++i)
      if (buf[i] != 0 && buf[i] != 0x1A) return false;
    at += got;
  }
  return true;
}

bool LzhEngine::List(std::vector<Member>& out, std::string& err) {
  out.clear();
  entries_.clear();
  pos_ = 0;
  skip_failed_ = false;
  static const LHAInputStreamType kType = {StreamRead, StreamSkip, StreamClose};
  LHAInputStream* is = lha_input_stream_new(&kType, this);
  if (!is) {
    err = "out of memory";
    return false;
  }
  LHAReader* rd = lha_reader_new(is);
  if (!rd) {
    lha_input_stream_free(is);
    err = "out of memory";
    return false;
  }
  lha_reader_set_dir_policy(rd, LHA_READER_DIR_PLAIN);
  uint64_t next_header = 0;
  while (LHAFileHeader* h = lha_reader_next_file(rd)) {
    Entry e;
    e.data_pos = pos_;
    e.data_len = h->compressed_length;
    e.length = h->length;
    e.crc = h->crc;
    e.method.assign(h->compress_method, strnlen(h->compress_method, 5));
    next_header = e.data_pos + e.data_len;

    Member m;
    m.index = entries_.size();
    m.name = StoredCase(h->path, h->raw_data, h->raw_data_len) +
             StoredCase(h->filename, h->raw_data, h->raw_data_len);
    m.length = h->length;
    m.packed = h->compressed_length;
    m.method = e.method;
    m.mtime = h->timestamp ? static_cast<int64_t>(h->timestamp) : -1;
    if (h->symlink_target) {
      m.kind = Kind::Link;
    } else if (e.method == LHA_COMPRESS_TYPE_DIR) {
      m.kind = Kind::Directory;
    } else if (LHA_FILE_HAVE_EXTRA(h, LHA_FILE_UNIX_PERMS)) {
      unsigned t = h->unix_perms & S_IFMT;
      if (t == S_IFDIR)
        m.kind = Kind::Directory;
      else if (t == S_IFLNK)
        m.kind = Kind::Link;
      else if (t != 0 && t != S_IFREG)
        m.kind = Kind::Device;
    }
    entries_.push_back(std::move(e));
    out.push_back(std::move(m));
  }
  lha_reader_free(rd);
  lha_input_stream_free(is);
  if (skip_failed_ || entries_.empty() || !CleanEnd(next_header)) {
    err = entries_.empty() ? "not a readable LZH archive"
                           : "damaged archive (truncated or bad header)";
    return false;
  }
  return true;
}

std::size_t LzhEngine::DecoderRead(void* buf, std::size_t n, void* h) {
  auto* e = static_cast<LzhEngine*>(h);
  uint64_t left = e->dec_end_ - e->dec_pos_;
  std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(n, left));
  std::size_t got = e->bytes_->ReadAt(e->dec_pos_, buf, want);
  if (got < want) e->dec_short_ = true;
  e->dec_pos_ += got;
  return got;
}

bool LzhEngine::Extract(const Member& m, Sink& sink, std::string& err) {
  if (m.index >= entries_.size()) {
    err = "no such member";
    return false;
  }
  const Entry& e = entries_[m.index];
  char name[6] = {};
  std::memcpy(name, e.method.data(), std::min<std::size_t>(e.method.size(), 5));
  LHADecoderType* type = lha_decoder_for_name(name);
  if (!type) {
    err = m.name + ": method " + e.method + " not supported";
    return false;
  }
  dec_pos_ = e.data_pos;
  dec_end_ = e.data_pos + e.data_len;
  dec_short_ = false;
  bool whole = e.length <= kMemberLimit;
  std::size_t goal = whole ? static_cast<std::size_t>(e.length) : kMemberLimit;
  LHADecoder* dec = lha_decoder_new(type, DecoderRead, this, goal);
  if (!dec) {
    err = "out of memory";
    return false;
  }
  uint8_t buf[64 * 1024];
  std::size_t total = 0;
  bool ok = true;
  while (total < goal) {
    std::size_t got = lha_decoder_read(dec, buf, sizeof buf);
    if (got == 0) break;
    if (!sink.Write(reinterpret_cast<char*>(buf), got)) {
      err = "write error";
      ok = false;
      break;
    }
    total += got;
  }
  if (ok && whole) {
    // Only a member that came out whole can be checked.
    if (dec_short_ || total != e.length) {
      err = m.name + ": damaged or truncated data";
      ok = false;
    } else if (lha_decoder_get_crc(dec) != e.crc) {
      err = m.name + ": CRC error";
      ok = false;
    }
  } else if (ok && total != goal) {
    err = m.name + ": damaged or truncated data";
    ok = false;
  }
  lha_decoder_free(dec);
  return ok;
}

}  // namespace

std::unique_ptr<Engine> OpenLzhFile(const std::string& path, std::string& err) {
  return OpenLzhBytes(OpenFileBytes(path, err));
}

std::unique_ptr<Engine> OpenLzhBytes(std::unique_ptr<Bytes> bytes) {
  if (!bytes) return nullptr;
  return std::make_unique<LzhEngine>(std::move(bytes));
}

std::unique_ptr<Engine> OpenLzhBuffer(const void* data, std::size_t size,
                                      std::string& /*err*/) {
  return std::make_unique<LzhEngine>(MemoryBytesOf(data, size));
}

}  // namespace arc
