#include "runtime/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "platform/dos.h"
#include "support/harness.h"

namespace {

using testsupport::InChild;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::vector<std::string> ReadAll(const std::string& path,
                                 std::size_t cap = 255) {
  rt::Text f;
  rt::Assign(f, path);
  rt::Reset(f);
  std::vector<std::string> lines;
  while (!rt::Eof(f)) {
    std::string l;
    rt::ReadLn(f, l, cap);
    lines.push_back(l);
  }
  rt::Close(f);
  return lines;
}

TEST(TextRead, LineEndsAndCtrlZ) {
  TempDir d;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},  // the last CR LF starts no line
      {"a\rb", {"a", "b"}},        // CR alone ends a line
      {"a\nb\r\n", {"a", "b"}},    // a lone LF ends a line too
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},      // LF CR: two line ends
      {"a\r\n\r\nb", {"a", "", "b"}},  // an empty line in between
      {"a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},  // Ctrl-Z ends the file
      {"\x1a"
       "abc",
       {}},
      {"", {}},
      {"x\r\r\n", {"x", ""}},  // the LF belongs to the second CR only
  };
  for (const auto& c : cases) {
    WriteFile(d / "f", c.bytes);
    EXPECT_EQ(ReadAll(d / "f"), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(TextRead, AListIsNeverCut) {
  TempDir d;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {std::string(300, 'x') + "\r\ny\n", {std::string(300, 'x'), "y"}},
      {"a\r\n\x1a"
       "b\r\n",
       {"a", "b"}},  // lists joined with copy /b
      {"a\x1a"
       "b\x1a\x1a",
       {"ab"}},
      {"\x1a", {}},
      {"a\r\n\x1a\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    WriteFile(d / "f", c.bytes);
    rt::Text f;
    f.list = true;
    rt::Assign(f, d / "f");
    rt::Reset(f);
    std::vector<std::string> lines;
    while (!rt::Eof(f)) {
      std::string l;
      rt::ReadLn(f, l, 255);
      lines.push_back(l);
    }
    rt::Close(f);
    EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.bytes);
    // What was read is marked: every byte, the Ctrl-Z ones included.
    EXPECT_EQ(f.mark.size, int64_t(c.bytes.size()));
  }
}

TEST(TextRead, LongLineKeepsItsStartAndSkipsTheRest) {
  TempDir d;
  WriteFile(d / "f", std::string(300, 'x') + "\r\nnext\r\n");
  auto lines = ReadAll(d / "f", 255);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
  rt::Str<4> s;
  rt::Text f;
  rt::Assign(f, d / "f");
  rt::Reset(f);
  rt::ReadLn(f, s);
  EXPECT_EQ(s.str(), "xxxx");
  rt::Close(f);
}

TEST(TextRead, OpeningForReadingNeedsNoWriteAccess) {
  TempDir d;
  WriteFile(d / "ro", "line\r\n");
  chmod((d / "ro").c_str(), 0444);
  EXPECT_EQ(ReadAll(d / "ro"), std::vector<std::string>{"line"});
}

TEST(TextWrite, CreateTruncatesAndLinesEndInCrLf) {
  TempDir d;
  WriteFile(d / "f", "old content that is longer");
  rt::Text f;
  rt::Assign(f, d / "f");
  rt::Rewrite(f);
  rt::Write(f, "a");
  rt::WriteLn(f, "b");
  rt::WriteLn(f);
  rt::Close(f);
  EXPECT_EQ(ReadFile(d / "f"), "ab\r\n\r\n");
}

TEST(TextWrite, AppendCutsAtCtrlZInTheLastBlock) {
  TempDir d;
  struct Case {
    std::string before, after;
  } cases[] = {
      {"log\r\n\x1a", "log\r\nnew\r\n"},
      {"log\r\n\x1a junk \x1a", "log\r\nnew\r\n"},  // the first Ctrl-Z counts
      {"\x1a" + std::string(200, 'a'),
       "\x1a" + std::string(200, 'a') + "new\r\n"},
      {"", "new\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(d / "log", c.before);
    rt::Text f;
    rt::Assign(f, d / "log");
    rt::Append(f);
    rt::WriteLn(f, "new");
    rt::Close(f);
    EXPECT_EQ(ReadFile(d / "log"), c.after);
  }
}

TEST(PendingError, CodesAndWhatTheyDoToLaterOperations) {
  TempDir d;
  WriteFile(d / "f", "abc\r\n");
  rt::ChecksOff off;
  rt::Text missing;
  rt::Assign(missing, d / "nothere");
  rt::Reset(missing);
  EXPECT_EQ(rt::PendingIO(), 2);

  // While a code is pending: reads give nothing, end of file is reached,
  // writes do nothing.
  rt::Text in, out;
  rt::Assign(in, d / "f");
  rt::Reset(in);  // opening still acts
  std::string line = "x";
  rt::ReadLn(in, line, 255);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(rt::Eof(in));
  rt::Assign(out, d / "o");
  rt::Rewrite(out);
  rt::WriteLn(out, "lost");
  rt::Close(out);
  EXPECT_EQ(ReadFile(d / "o"), "");
  EXPECT_EQ(rt::IOResult(), 2);  // reading returns it ...
  EXPECT_EQ(rt::IOResult(), 0);  // ... and clears it
  rt::ReadLn(in, line, 255);
  EXPECT_EQ(line, "abc");
  rt::Close(in);

  rt::Close(in);
  EXPECT_EQ(rt::IOResult(), 103);  // closing a closed file
  rt::Reset(in);
  rt::WriteLn(in, "x");
  EXPECT_EQ(rt::IOResult(), 105);  // writing to a file open for reading
  rt::Close(in);
  rt::Rewrite(out);
  EXPECT_TRUE(rt::Eof(out));
  EXPECT_EQ(rt::IOResult(), 104);  // end of file of a file open for writing
  rt::Close(out);
  rt::IOResult();
}

TEST(PendingError, MapsHostFailures) {
  TempDir d;
  rt::ChecksOff off;
  rt::Text f;
  rt::Assign(f, d / "no/such/dir/f");
  rt::Rewrite(f);
  EXPECT_EQ(rt::IOResult(), 3);
  WriteFile(d / "ro", "x");
  chmod((d / "ro").c_str(), 0444);
  rt::Assign(f, d / "ro");
  rt::Rewrite(f);
  EXPECT_EQ(rt::IOResult(), 5);
  rt::Assign(f, d.path());
  rt::Reset(f);
  EXPECT_EQ(rt::IOResult(), 5);
}

TEST(Stops, RuntimeErrorNamesCodeAndPlaceAndKeepsBufferedLines) {
  TempDir d;
  auto r = InChild([&] {
    rt::Text log;
    rt::Assign(log, d / "log");
    rt::Rewrite(log);
    rt::WriteLn(log, "record");
    rt::Write(rt::Output, "before");
    rt::Text f;
    rt::Assign(f, d / "missing");
    rt::Reset(f);  // checks on: the stop
  });
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(std::regex_match(
      r.out,
      std::regex("beforeRuntime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << r.out;
  EXPECT_EQ(ReadFile(d / "log"), "record\r\n");
}

TEST(Stops, PendingCodeStopsTheNextCheckedOperation) {
  auto r = InChild([] {
    {
      rt::ChecksOff off;
      rt::Text f;
      rt::Close(f);  // 103 pending
    }
    rt::WriteLn(rt::Output, "never");
  });
  EXPECT_EQ(r.exit_code, 103);
  EXPECT_EQ(r.out.substr(0, 18), "Runtime error 103 ");
}

TEST(Stops, CtrlBreakEndsWith255AndNoMessage) {
  TempDir d;
  auto r = InChild([&] {
    rt::Text log;
    rt::Assign(log, d / "log");
    rt::Rewrite(log);
    rt::WriteLn(log, "kept");
    raise(SIGINT);
    // The stop waits for a safe point.
    rt::WriteLn(log, "and this");
    dos::TakeStop();
    rt::WriteLn(log, "never");
  });
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(d / "log"), "kept\r\nand this\r\n");
}

TEST(Console, RedirectedOutputHoldsTheRawBytes) {
  auto r = InChild([] {
    rt::WriteLn(rt::Output, "\xd6\xc4\xb7");
    rt::Halt(0);
  });
  EXPECT_EQ(r.out, "\xd6\xc4\xb7\r\n");
  EXPECT_EQ(dos::Cp437ToUtf8("\xd6\xc4\xb7\xb0 a"), "╓─╖░ a");
}

}  // namespace
