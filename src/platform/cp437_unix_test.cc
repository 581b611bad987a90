// Description text in CP437: what is taken as UTF-8 and what it becomes,
// the real descriptions of the shared set, and the user's locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/harness.h"

namespace {

using dos::Charset;
using namespace std::string_literals;

struct Case {
  const char* what;
  Charset how;
  std::string in, out;
  bool converted;
};

TEST(ToCp437, WhatIsTakenAsUtf8AndWhatItBecomes) {
  const std::string ascii = "Tool 1.0\t\x01\x1A\x7F\0!\r\n"s;
  const std::string boxart = "\xC9\xCD\xCD\xBB \xB0\xB1\xB2 \x8E\x81\r\n";
  const Case cases[] = {
      // Taken as they are.
      {"ASCII, control bytes and NUL", Charset::Detect, ascii, ascii, false},
      {"ASCII taken as UTF-8 is the same", Charset::Utf8, ascii, ascii, false},
      {"CP437 box art is no UTF-8", Charset::Detect, boxart, boxart, false},
      {"UTF-8 and a stray byte: not UTF-8", Charset::Detect, "\xC3\x84 \xFF",
       "\xC3\x84 \xFF", false},
      {"CP437 turns it off", Charset::Cp437, "\xE2\x94\x80", "\xE2\x94\x80",
       false},
      {"CP437 keeps a byte-order mark", Charset::Cp437, "\xEF\xBB\xBFx",
       "\xEF\xBB\xBFx", false},
      // Converted.
      {"box drawing", Charset::Detect, "Box \xE2\x94\x80\xE2\x94\x80\r\n",
       "Box \xC4\xC4\r\n", true},
      {"letters CP437 has", Charset::Detect, "\xC3\x84\xC3\xBC\xC3\x9F\xC2\xBD",
       "\x8E\x81\xE1\xAB", true},
      {"NUL and control bytes stay", Charset::Detect, "\0\t\x1A\xC3\xA9\x7F"s,
       "\0\t\x1A\x82\x7F"s, true},
      {"transliterated", Charset::Detect,
       "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC2\xA9 \xE2\x82\xAC",
       "L\xA2\x64z (C) EUR", true},
      {"no CP437 form", Charset::Detect, "\xE4\xB8\xAD x", "? x", true},
      {"CP437's glyphs of control bytes stay glyphs", Charset::Detect,
       "\xE2\x99\xAA\xE2\x98\xBA\xE2\x8C\x82", "?:)?", true},
      {"byte-order mark dropped", Charset::Detect, "\xEF\xBB\xBFplain\r\n",
       "plain\r\n", true},
      {"byte-order mark, then no UTF-8", Charset::Detect,
       "\xEF\xBB\xBF\xC9\xCD ok", "?? ok", true},
      {"byte-order mark alone", Charset::Utf8, "\xEF\xBB\xBF", "", true},
      // UTF-8 for every file: each piece that is no UTF-8 is one "?".
      {"a stray byte", Charset::Utf8, "\xC3\x84 \xFF", "\x8E ?", true},
      // The last two bytes are a well-formed character (U+037B) that has no
      // CP437 form.
      {"box art", Charset::Utf8, "\xC9\xCD\xCD\xBB", "???", true},
      {"a character cut short", Charset::Utf8, "\xE2\x94 A", "? A", true},
      {"cut short at the end", Charset::Utf8, "A\xE2\x94", "A?", true},
      {"an overlong form", Charset::Utf8, "\xC0\xAF", "??", true},
      {"a surrogate", Charset::Utf8, "\xED\xA0\x80", "???", true},
      {"beyond U+10FFFF", Charset::Utf8, "\xF4\x90\x80\x80", "????", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool converted = !c.converted;
    EXPECT_EQ(dos::ToCp437(c.in, c.how, converted), c.out);
    EXPECT_EQ(converted, c.converted);
  }
}

// A file in the work directory converted in place, and one left alone.
TEST(FileToCp437, ConvertsInPlace) {
  testsupport::TempDir d;
  testsupport::WriteFile(d / "UTF8.DIZ", "\xEF\xBB\xBFOne \xE2\x94\x80\r\n");
  testsupport::WriteFile(d / "CP437.DIZ", "One \xC4\r\n");
  bool converted = false;
  EXPECT_EQ(dos::FileToCp437(d / "UTF8.DIZ", Charset::Detect, converted), 0);
  EXPECT_TRUE(converted);
  EXPECT_EQ(testsupport::ReadFile(d / "UTF8.DIZ"), "One \xC4\r\n");
  EXPECT_EQ(dos::FileToCp437(d / "CP437.DIZ", Charset::Utf8, converted), 0);
  EXPECT_TRUE(converted);
  EXPECT_EQ(testsupport::ReadFile(d / "CP437.DIZ"), "One ?\r\n");
  EXPECT_EQ(dos::FileToCp437(d / "NONE.DIZ", Charset::Detect, converted),
            dos::kFileNotFound);
  EXPECT_FALSE(converted);
}

// The real descriptions: a file is converted exactly when iconv itself reads
// it as UTF-8 and it holds more than ASCII, and then it becomes what the
// iconv program makes of it; every other one stays byte for byte.
TEST(ToCp437, TheRealDescriptions) {
  const std::vector<std::string> files = testsupport::RealDizFiles();
  if (files.empty())
    GTEST_SKIP() << "missing the real descriptions: "
                 << testsupport::RealDizDir();
  testsupport::Options utf8;
  utf8.env["LC_ALL"] = "C.UTF-8";
  int converted_files = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string bytes = testsupport::ReadFile(f);
    bool high = std::any_of(bytes.begin(), bytes.end(),
                            [](char c) { return (c & 0x80) != 0; });
    bool utf8_file = high && testsupport::Run({"/usr/bin/iconv", "-f", "UTF-8",
                                               "-t", "UTF-16LE", f})
                                     .exit_code == 0;
    bool converted = false;
    std::string out = dos::ToCp437(bytes, Charset::Detect, converted);
    EXPECT_EQ(converted, utf8_file);
    if (utf8_file) {
      ++converted_files;
      EXPECT_EQ(out, testsupport::Run({"/usr/bin/iconv", "-f", "UTF-8", "-t",
                                       "CP437//TRANSLIT", f},
                                      utf8)
                         .out);
    } else {
      EXPECT_EQ(out, bytes);
    }
  }
  std::cerr << converted_files << " of " << files.size()
            << " real descriptions are UTF-8\n";
}

// The conversion gives the same bytes whatever locale the process runs
// under: C (whose transliteration would give "?" for "Ł"), C.UTF-8 and a
// single-byte German one.
TEST(ToCp437, TheSameUnderEveryLocale) {
  testsupport::TempDir d;
  const std::string other = testsupport::MakeLocale(d.path());
  const std::string text =
      "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC5\x99 \xC3\xBE \xC2\xA9 \xE4\xB8\xAD "
      "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x94\x80";
  const std::string want = "L\xA2\x64z r th (C) ? \"q\" \xC4";
  std::vector<std::string> locales = {"C", "C.UTF-8"};
  if (other.empty())
    std::cerr << "skipped the third locale: localedef cannot build one\n";
  else
    locales.push_back(other);
  setenv("LOCPATH", d.path().c_str(), 1);
  for (const std::string& l : locales) {
    SCOPED_TRACE(l);
    ASSERT_NE(std::setlocale(LC_ALL, l.c_str()), nullptr);
    bool converted = false;
    EXPECT_EQ(dos::ToCp437(text, Charset::Detect, converted), want);
  }
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

}  // namespace
