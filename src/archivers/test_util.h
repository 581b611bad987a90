// Helpers for the archiver and interpreter tests, on top of the common test
// harness: running a program in a directory, and Tulvek's reading of a
// listing's totals line.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace testutil {

inline const std::string kBuild = TULVEK_BUILD_DIR;
// The archives the project makes for its tests; the period ones are read
// through testsupport::FixturePath.
inline const std::string kTestdata =
    std::string(TULVEK_SOURCE_DIR) + "/testdata/archives";

using testsupport::FixturePath;
using testsupport::FixturesDir;

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void CopyProgram(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

struct Result {
  int code = -1;
  std::string out, err;
};

// Runs argv[0] (a host path) in `cwd`. `env` entries "NAME=VALUE" set a
// variable, "NAME" removes it.
inline Result RunIn(const std::string& cwd,
                    const std::vector<std::string>& argv,
                    const std::vector<std::string>& env = {}) {
  testsupport::Options o;
  o.cwd = cwd;
  for (const std::string& e : env) {
    std::size_t eq = e.find('=');
    if (eq == std::string::npos)
      o.env[e] = "\x01unset";
    else
      o.env[e.substr(0, eq)] = e.substr(eq + 1);
  }
  testsupport::Result r = testsupport::Run(argv, o);
  return {r.exit_code, r.out, r.err};
}

// Runs a host tool that makes test data; true when it exits with 0.
inline bool Tool(const std::string& cwd, const std::vector<std::string>& argv) {
  return RunIn(cwd, argv).code == 0;
}

// Lines of a DOS listing; `crlf` turns false when one does not end in CR LF.
inline std::vector<std::string> DosLines(const std::string& text, bool& crlf) {
  std::vector<std::string> lines;
  crlf = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    if (e == at || text[e - 1] != '\r') crlf = false;
    lines.push_back(
        text.substr(at, (e > at && text[e - 1] == '\r') ? e - at - 1 : e - at));
    at = e + 1;
  }
  return lines;
}

struct Totals {
  int rule = 0;  // the rule that held; 0 for none
  std::string ratio, count, length;
};

// Tulvek's reading of the last line of a listing: the first rule that holds.
inline Totals ReadTotals(const std::string& line) {
  auto ch = [&](std::size_t col) {
    return col <= line.size() ? line[col - 1] : '\0';
  };
  auto cols = [&](std::size_t a, std::size_t b) {
    std::string s = line.size() >= a ? line.substr(a - 1, b - a + 1) : "";
    s.resize(b - a + 1, ' ');
    return s;
  };
  if (ch(28) == '%') return {1, cols(26, 27) + "%", cols(52, 55), cols(1, 7)};
  if (ch(7) == 'f') return {2, cols(36, 40), cols(3, 6), cols(17, 23)};
  if (ch(8) == 'f') return {3, cols(37, 40), cols(4, 7), cols(17, 23)};
  if (ch(13) == '%') return {4, cols(11, 14), cols(25, 28), cols(2, 8)};
  return {};
}

inline std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace testutil
