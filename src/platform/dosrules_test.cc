// Tables for the DOS rules that need no host.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace {

TEST(DosRules, MaskMatching) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "NOEXT", true},
      {"*.*", "a.b.c", true},
      {"*.ZIP", "foo.zip", true},
      {"*.ZIP", "foo.zipx", false},
      {"F?O.*", "FOO.ARJ", true},
      {"F?O.*", "FO.ARJ", false},
      {"*", "NOEXT", true},
      {"*", "A.ZIP", false},
      {"x.tar.*", "x.tar.gz", true},
      {"*A.ZIP", "BANANA.ZIP", true},
      {"*AN.ZIP", "BANANA.ZIP", false},
      {"FOO.", "FOO", true},
      {"?.ZIP", ".ZIP", false},
      {"*.L?H", "ARC.lzh", true},
      // Long names: the whole name, split at its last full stop.
      {"*.ZIP", "longfilename2024.zip", true},
      {"LONG*.ZIP", "longfilename2024.zip", true},
      {"*2024.ZIP", "longfilename2024.zip", true},
      {"*.TAR", "release-2024.tar.gz", false},
      {"*.GZ", "release-2024.tar.gz", true},
      {"????????.ZIP", "longfilename2024.zip", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::MatchMask(c.mask, c.name), c.match)
        << c.mask << " " << c.name;
}

TEST(DosRules, SameNameFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"FILE_ID.DIZ", "file_id.diz", true},
      {"A.ZIP", "A.ZIP ", false},
      {"", "", true},
      {"@.ZIP", "`.ZIP", false},  // 0x40 and 0x60 are no letter pair
      {"[.ZIP", "{.ZIP", false},
      {"\x80.ZIP", "\x87.ZIP", false},  // CP437's C cedilla pair is not folded
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::SameName(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Only the C0 controls and DEL become "?": space and the code page's upper
// half (box drawing, accented letters) are shown as they are.
TEST(DosRules, PrintableShowsControlBytesAsQuestionMarks) {
  using namespace std::string_literals;
  EXPECT_EQ(dos::Printable("a\x01"
                           "b\x1F"
                           "c\x7F"
                           "d\te\r\n"),
            "a?b?c?d?e??");
  EXPECT_EQ(dos::Printable("\0 \x80\xBA\xFF"s), "? \x80\xBA\xFF");
  EXPECT_EQ(dos::Printable(""), "");
}

TEST(DosRules, PackTime) {
  struct Case {
    uint16_t y, mo, d, h, mi, s;
    uint32_t packed;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x00210000u},
      {1995, 3, 14, 15, 7, 59, 0x1E6E78FDu},  // odd seconds round down
      {1995, 3, 14, 15, 7, 58, 0x1E6E78FDu},
      {2107, 12, 31, 23, 59, 58, 0xFF9FBF7Du},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::PackTime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.packed)
        << c.y << "-" << c.mo << "-" << c.d;
}

TEST(DosRules, ErrnoMapping) {
  struct Case {
    int err;
    bool writing;
    int code;
  } cases[] = {
      {0, false, 0},
      {ENOENT, false, dos::kFileNotFound},
      {ENOTDIR, false, dos::kPathNotFound},
      {ENAMETOOLONG, false, dos::kPathNotFound},
      {EMFILE, false, dos::kTooManyFiles},
      {EACCES, false, dos::kAccessDenied},
      {ELOOP, false, dos::kAccessDenied},
      {ENOMEM, false, dos::kNotEnoughMemory},
      {ENOSPC, true, dos::kDiskWrite},
      {ENOSPC, false, dos::kDeviceFailure},
      {EROFS, true, dos::kWriteProtected},
      {EPIPE, true, dos::kDeviceFailure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::MapErrno(c.err, c.writing), c.code)
        << c.err << (c.writing ? " writing" : "");
}

TEST(DosRules, Cp437ToUtf8) {
  struct Case {
    const char* cp437;
    const char* utf8;
  } cases[] = {
      {"plain \x01 text", "plain \x01 text"},  // below 0x80 unchanged
      {"\x80", "\xC3\x87"},                    // C cedilla
      {"\xE1", "\xC3\x9F"},                    // sharp s
      {"\xB0\xC4\xDB", "\xE2\x96\x91\xE2\x94\x80\xE2\x96\x88"},
      {"\xFF", "\xC2\xA0"},  // no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(dos::Cp437ToUtf8(c.cp437), c.utf8);
}

}  // namespace
