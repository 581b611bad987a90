// Description text in CP437: a description file its author wrote in UTF-8
// is converted by the host's iconv, under a locale made for the conversion
// alone, so that what the list gets never depends on the locale of whoever
// runs the program.
#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dos {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The length of the well-formed UTF-8 character that begins at s[i]; 0 when
// none does, and then `bad` gets the length of the maximal start of one
// found there (at least 1): each such piece stands for one character that
// could not be read.
std::size_t Utf8Char(std::string_view s, std::size_t i, std::size_t& bad) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = at(i);
  bad = 1;
  if (b < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;  // no overlong form
    if (b == 0xED) hi = 0x9F;  // no surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;  // no overlong form
    if (b == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char c = at(i + k);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    bad = k + 1;
  }
  return n;
}

bool ValidUtf8(std::string_view s, bool& multibyte) {
  multibyte = false;
  std::size_t bad;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = Utf8Char(s, i, bad);
    if (n == 0) return false;
    if (n > 1) multibyte = true;
    i += n;
  }
  return true;
}

// The locale the conversion runs under: C.UTF-8, whose transliteration
// table gives most letters without a CP437 form a plain one ("Ł" gives
// "L"). Where the host has none, the C locale: still the same for every
// user, with fewer transliterations.
locale_t ConversionLocale() {
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "C"}) {
      locale_t l = newlocale(LC_ALL_MASK, name, locale_t(nullptr));
      if (l != locale_t(nullptr)) return l;
    }
    return locale_t(nullptr);
  }();
  return loc;
}

// The conversion's locale for the calling thread while it lives; the
// thread's own afterwards. The process's locale is never touched.
class InConversionLocale {
 public:
  InConversionLocale() {
    if (locale_t l = ConversionLocale(); l != locale_t(nullptr))
      old_ = uselocale(l);
  }
  ~InConversionLocale() {
    if (old_ != locale_t(nullptr)) uselocale(old_);
  }
  InConversionLocale(const InConversionLocale&) = delete;
  InConversionLocale& operator=(const InConversionLocale&) = delete;

 private:
  locale_t old_ = locale_t(nullptr);
};

iconv_t Converter() {
  static const iconv_t cd = [] {
    InConversionLocale in;
    return iconv_open("CP437//TRANSLIT", "UTF-8");
  }();
  return cd;
}

// Appends the well-formed UTF-8 text `run` in CP437. A character with
// neither a CP437 form nor a transliteration becomes "?".
void ConvertRun(iconv_t cd, std::string_view run, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start
  char* in = const_cast<char*>(run.data());
  std::size_t left = run.size();
  char buf[4096];
  while (left > 0) {
    char* o = buf;
    std::size_t room = sizeof buf;
    std::size_t r = iconv(cd, &in, &left, &o, &room);
    int err = errno;
    out.append(buf, std::size_t(o - buf));
    if (r != std::size_t(-1) || err == E2BIG) continue;
    // EILSEQ: the character at `in` has no form at all.
    std::size_t bad;
    std::size_t n = Utf8Char(std::string_view(in, left), 0, bad);
    if (n == 0) n = bad;
    out += '?';
    in += n;
    left -= n;
  }
  char* o = buf;
  std::size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &room);
  out.append(buf, std::size_t(o - buf));
}

// Converts `s`, taken as UTF-8 (the byte-order mark gone already) with the
// converter `cd`: each piece that is no UTF-8 becomes "?".
std::string FromUtf8(iconv_t cd, std::string_view s) {
  InConversionLocale in;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i, bad = 1, n;
    while (i < s.size() && (n = Utf8Char(s, i, bad)) > 0) i += n;
    if (i > start) ConvertRun(cd, s.substr(start, i - start), out);
    if (i < s.size()) {
      out += '?';
      i += bad;
    }
  }
  return out;
}

}  // namespace

std::string ToCp437(std::string_view bytes, Charset how, bool& converted) {
  converted = false;
  if (how == Charset::Cp437) return std::string(bytes);
  bool bom = bytes.substr(0, kBom.size()) == kBom;
  std::string_view text = bom ? bytes.substr(kBom.size()) : bytes;
  bool multibyte = false;
  bool valid = ValidUtf8(text, multibyte);
  if (how == Charset::Detect && !bom && !(valid && multibyte))
    return std::string(bytes);
  // Taken as UTF-8: text of ASCII alone is the same in CP437.
  if (valid && !multibyte) {
    converted = bom;
    return std::string(text);
  }
  iconv_t cd = Converter();
  if (cd == iconv_t(-1)) {  // NOLINT: iconv_open's failure value
    static bool said = false;
    if (!said)
      Warn("iconv",
           "no conversion from UTF-8 to CP437 on this host; "
           "descriptions are taken byte for byte");
    said = true;
    return std::string(bytes);
  }
  converted = true;
  return FromUtf8(cd, text);
}

int FileToCp437(std::string_view dospath, Charset how, bool& converted) {
  converted = false;
  if (how == Charset::Cp437) return 0;
  int fd = -1;
  int rc = Open(dospath, OpenMode::Read, fd);
  if (rc != 0) return rc;
  std::string bytes;
  char buf[65536];
  std::size_t got = 0;
  while ((rc = Read(fd, buf, sizeof buf, got)) == 0 && got > 0)
    bytes.append(buf, got);
  (void)Close(fd);  // only read from
  if (rc != 0) return rc;
  std::string text = ToCp437(bytes, how, converted);
  if (!converted) return 0;
  rc = Open(dospath, OpenMode::Write, fd);
  if (rc != 0) return rc;
  rc = Write(fd, text.data(), text.size());
  if (rc == 0) rc = Truncate(fd, int64_t(text.size()));
  int c = Close(fd);
  return rc != 0 ? rc : c;
}

}  // namespace dos
