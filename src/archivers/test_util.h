// Helpers for the archiver and interpreter tests, on top of the common test
// harness: running a program in a directory, and Tulvek's reading of a
// listing's totals line (its own table of layouts).
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TULVEK/totals.h"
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
  int rule = 0;  // the row of Tulvek's layouts that held, from 1; 0 for none
  std::string ratio, count, length;
};

// Tulvek's reading of the last line of a listing: the first layout whose mark
// stands, each field padded to its width.
inline Totals ReadTotals(const std::string& line) {
  auto cols = [&](Tulvek::TotalsField f) {
    std::string s =
        line.size() >= f.from ? line.substr(f.from - 1, f.to - f.from + 1) : "";
    s.resize(f.to - f.from + 1, ' ');
    return s;
  };
  int rule = 0;
  for (const Tulvek::TotalsLayout& t : Tulvek::kTotalsLayouts) {
    ++rule;
    if (t.mark_column <= line.size() && line[t.mark_column - 1] == t.mark)
      return {rule, cols(t.ratio), cols(t.files), cols(t.length)};
  }
  return {};
}

// A program of the build.
inline std::string Prog(const std::string& name) { return kBuild + "/" + name; }

// Reproducible bytes of every value (which the archivers store as they
// are when told not to pack).
inline std::string Noise(std::size_t n, uint32_t seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s.push_back(static_cast<char>(seed >> 23));
  }
  return s;
}

inline std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace testutil
