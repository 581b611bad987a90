// The method table: for each format, each method its archivers wrote, one
// real archive -- made here by Debian's zip, arj, arc and 7zz, or made by
// the DOS programs of the era (the fixtures) -- listed and extracted through
// the built programs, the bytes compared with the original, or with the CRC-32
// the archive stores where no original exists. lsar, an independent reader,
// names each archive's method, so a row cannot pass on another method.
// Where no program writes a method, the tests' own writer
// (tests/support/arcwriter.h) makes the archive, and unar must give back the
// same bytes from it, so the writer is checked by a reader that is not ours.
//
// Not in the table, for want of a program that writes them and of a real
// archive:
//  - ZIP Shrink (1) and Reduce factors 1 to 3 (2 to 4), written only by
//    PKZIP 0.9x/1.x; the decoder's factors are pinned in reduce_test.cc.
//    Deflate64 (9), PKWARE DCL Implode (10), LZMA (14), Zstandard (93), XZ
//    (95), PPMd (98): Info-ZIP's zip writes only store, deflate and bzip2.
//    (Deflate64 is read by unar; see ZipMethodLibzipLacksGoesToUnar.)
//  - LZH -lh2- to -lh4-, -lh6-, -lh7-, -lzs-, -lz5-, PMarc's -pm0- to -pm2-:
//    Debian's lha (lhasa) only extracts; the fixtures are -lh0-, -lh1-,
//    -lh5-.
//  - ZOO -lh5- has no writer either; its row wraps the -lh5- data of LHA
//    2.55's GPL-2 member in a zoo entry, which is what zoo 2.1 writes.
//  - RAR other than 2.50's solid "Normal": no RAR writer in Debian main
//    (rar is non-free), and the fixture is the one period archive.
//  - PAK distilled (11), and PAK's ARC methods: the fixture is crushed.
//  - 7-Zip's filters and LZMA in older 7-Zip versions: 7zz writes the
//    methods of the rows, and the fixture is 7-Zip 4.65's LZMA.
//
// Debian's arc writes stored, packed, squeezed, crunched (8) and squashed;
// ARC 5's crunching (5 to 7) and zoo's LZW come from the tests' writer.
// unar fails ("Unpacking failed") on the squeezed members Debian's arc
// writes, which arc's own test passes; our reader gives back their bytes.
// (Debian's arc also writes some squeezed members wrong by its own test;
// the member here is not one of them.)

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/arcwriter.h"
#include "support/test_util.h"

namespace {

using namespace testutil;

std::string Head(const std::string& path, std::size_t n) {
  return ReadFile(path).substr(0, n);
}

// The methods lsar names in an archive.
std::vector<std::string> LsarMethods(const std::string& archive) {
  Result r = RunIn("/", {"/usr/bin/lsar", "-j", archive});
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  std::vector<std::string> names;
  if (j.is_object() && j.contains("lsarContents"))
    for (const auto& e : j["lsarContents"])
      names.push_back(e.value("XADCompressionName", std::string()));
  return names;
}

// The CRC-32 in the first local header of a ZIP.
uint32_t StoredCrc(const std::string& zip) {
  std::string d = ReadFile(zip);
  uint32_t crc = 0;
  for (int i = 3; i >= 0; --i)
    crc = crc << 8 | static_cast<unsigned char>(d.at(14 + i));
  return crc;
}

uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0L,
                                     reinterpret_cast<const Bytef*>(s.data()),
                                     static_cast<uInt>(s.size())));
}

struct Program {
  std::string exe;
  std::vector<std::string> list, extract;
};

Program ProgramFor(const std::string& archive) {
  std::string ext = archive.substr(archive.size() - 3);
  if (ext == "ZIP") return {"PKUNZIP.EXE", {"-vb"}, {"-o"}};
  if (ext == "ARJ") return {"ARJ.EXE", {"l", "-y"}, {"e", "-y"}};
  if (ext == "LZH") return {"LHA.EXE", {"l", "/m-"}, {"e", "/m-"}};
  if (ext == "ARC") return {"ARC.EXE", {"l"}, {"e"}};
  if (ext == "RAR") return {"UNRAR.EXE", {"l"}, {"e"}};
  if (ext == ".7Z") return {"7Z.EXE", {"l"}, {"e"}};
  if (ext == "PAK") return {"PAK.EXE", {"l"}, {"e"}};
  return {"ZOO.EXE", {"l"}, {"eO"}};
}

TEST(archiver_methods, EveryMethodGivesBackItsBytes) {
  SKIP_WITHOUT_FIXTURES("REDUCE4.ZIP", "IMPLODE.ZIP", "T.ARJ", "SUBDIR.LZH",
                        "LHARC113.LZH", "LHA255E.LZH", "TWO.ZOO", "ARC601.ARC",
                        "TESTDAT1.TXT", "TESTDAT3.TXT", "RAR250.RAR",
                        "7ZIP465.7Z", "PAK100.PAK");
  const std::string gpl3 = "/usr/share/common-licenses/GPL-3";
  const std::string gpl2 = ReadFile("/usr/share/common-licenses/GPL-2");
  std::string runs;  // hardly compressible stretches between long runs
  for (int i = 0; i < 30; ++i)
    runs += Noise(200, 7 + i) + std::string(60, static_cast<char>(i));
  // Few values, no repeats worth a dictionary.
  std::string skewed;
  {
    const char kPick[] = "aaaaaaaabbbbccdefgh";
    std::string n = Noise(1000, 1);
    for (char c : n)
      skewed.push_back(kPick[static_cast<unsigned char>(c) % 19]);
  }
  struct Row {
    std::string method;  // as lsar names it
    std::string archive;
    // How it is made in the source directory: commands, or a fixture
    // copied (a name in the shared fixtures directory).
    std::vector<std::vector<std::string>> make;
    std::string fixture;
    std::string member;
    std::string original;  // empty: the stored CRC-32 is the check
    // Made by the tests' writer in the source directory: unar must agree.
    std::function<void(const std::string& dir)> write = nullptr;
  };
  const std::string t1500 = Head(gpl3, 1500), t3000 = Head(gpl3, 3000),
                    t4000 = Head(gpl3, 4000);
  auto zip = [](const char* how, const char* method) {
    return std::vector<std::vector<std::string>>{
        {"/usr/bin/zip", "-q", "-Z", how, std::string(method) + ".ZIP",
         "FILE_ID.DIZ"}};
  };
  auto arj = [](int m, const std::string& member) {
    std::string a =
        "M" + std::to_string(m) + "-" + member.substr(0, 1) + ".ARJ";
    return std::vector<std::vector<std::string>>{
        {"/usr/bin/arj", "a", "-y", "-m" + std::to_string(m), a, member}};
  };
  auto sevenzip = [](const std::string& method) {
    return std::vector<std::vector<std::string>>{
        {"/usr/bin/7zz", "a", "-bd", "-m0=" + method, method + ".7Z",
         "FILE_ID.DIZ"}};
  };
  // The third member of the three-text fixtures: in a solid archive, it is
  // decoded after the two before it.
  const std::string testdat3 = ReadFile(FixturePath("TESTDAT3.TXT"));
  auto arc = [](const std::string& flags, const std::string& a,
                const std::string& member) {
    return std::vector<std::vector<std::string>>{
        {"/usr/bin/arc", flags, a, member}};
  };
  auto ours = [](std::string name, int method, std::string member,
                 std::string data) {
    return [=](const std::string& dir) {
      testsupport::WriteArc(dir + "/" + name, {{member, data}}, method);
    };
  };
  auto zoo = [](std::string name, int method, std::string member,
                std::string data, std::string packed = "") {
    return [=](const std::string& dir) {
      testsupport::WriteZoo(dir + "/" + name, {{member, data}}, method,
                            {packed});
    };
  };
  // The -lh5- data of LHA 2.55's GPL-2, where lsar says it lies.
  std::string lh5;
  {
    Result r = RunIn("/", {"/usr/bin/lsar", "-j", FixturePath("LHA255E.LZH")});
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object() && j.contains("lsarContents"));
    const auto& e = j["lsarContents"].at(0);
    lh5 = ReadFile(FixturePath("LHA255E.LZH"))
              .substr(e["XADDataOffset"].get<std::size_t>(),
                      e["XADDataLength"].get<std::size_t>());
  }
  const std::string gpl3_all = ReadFile(gpl3);
  // Runs of 0x90, the byte that starts a repeat.
  std::string dle(50, '\x90');
  dle += "\x01\x02\x90\x90\x03" + std::string(300, '\x07') + "\x90" +
         std::string(10, '\x05');
  std::vector<Row> rows = {
      // ZIP: Info-ZIP's zip, and PKZIP's own archives.
      {"None", "store.ZIP", zip("store", "store"), "", "FILE_ID.DIZ", t3000},
      {"Deflate", "deflate.ZIP", zip("deflate", "deflate"), "", "FILE_ID.DIZ",
       t3000},
      {"Bzip2", "bzip2.ZIP", zip("bzip2", "bzip2"), "", "FILE_ID.DIZ", t3000},
      {"Reduce 4", "REDUCE4.ZIP", {}, "REDUCE4.ZIP", "R.BIN", ""},
      {"Implode", "IMPLODE.ZIP", {}, "IMPLODE.ZIP", "I.BIN", ""},
      // ARJ: every method of arj, and the texts unar's decoder fails on.
      {"None", "M0-F.ARJ", arj(0, "FILE_ID.DIZ"), "", "FILE_ID.DIZ", t3000},
      {"Most", "M1-F.ARJ", arj(1, "FILE_ID.DIZ"), "", "FILE_ID.DIZ", t3000},
      {"Medium", "M2-F.ARJ", arj(2, "FILE_ID.DIZ"), "", "FILE_ID.DIZ", t3000},
      {"Fast", "M3-F.ARJ", arj(3, "FILE_ID.DIZ"), "", "FILE_ID.DIZ", t3000},
      {"Fastest", "M4-F.ARJ", arj(4, "FILE_ID.DIZ"), "", "FILE_ID.DIZ", t3000},
      {"Most", "M1-S.ARJ", arj(1, "SHORT.DIZ"), "", "SHORT.DIZ", t1500},
      {"Medium", "M2-S.ARJ", arj(2, "SHORT.DIZ"), "", "SHORT.DIZ", t1500},
      {"Fast", "M3-S.ARJ", arj(3, "SHORT.DIZ"), "", "SHORT.DIZ", t1500},
      {"Most", "M1-L.ARJ", arj(1, "LONG.DIZ"), "", "LONG.DIZ", t4000},
      {"Medium", "M2-L.ARJ", arj(2, "LONG.DIZ"), "", "LONG.DIZ", t4000},
      {"Fast", "M3-L.ARJ", arj(3, "LONG.DIZ"), "", "LONG.DIZ", t4000},
      {"None", "T.ARJ", {}, "T.ARJ", "t.txt", "42"},
      // LZH: the DOS programs' archives.
      {"-lh0-", "SUBDIR.LZH", {}, "SUBDIR.LZH", "HELLO.TXT", "hello world\n"},
      {"-lh1-", "LHARC113.LZH", {}, "LHARC113.LZH", "GPL-2", gpl2},
      {"-lh5-", "LHA255E.LZH", {}, "LHA255E.LZH", "GPL-2", gpl2},
      // ARC: arc picks the method that packs the member best.
      {"None", "STORED.ARC", arc("a", "STORED.ARC", "NOISE.BIN"), "",
       "NOISE.BIN", Noise(3000, 1)},
      {"Packed", "PACKED.ARC", arc("a", "PACKED.ARC", "RUNS.BIN"), "",
       "RUNS.BIN", runs},
      {"Squeezed", "SQUEEZED.ARC", arc("a", "SQUEEZED.ARC", "SKEWED.BIN"), "",
       "SKEWED.BIN", skewed},
      {"Crunched (LZW)", "CRUNCHED.ARC", arc("a", "CRUNCHED.ARC", "LONG.DIZ"),
       "", "LONG.DIZ", t4000},
      {"Squashed", "SQUASHED.ARC", arc("aq", "SQUASHED.ARC", "LONG.DIZ"), "",
       "LONG.DIZ", t4000},
      // Past 4096 codes, where the table is cleared.
      {"Crunched (LZW)", "CRUNBIG.ARC", arc("a", "CRUNBIG.ARC", "GPL-3"), "",
       "GPL-3", gpl3_all},
      {"Squashed", "SQUABIG.ARC", arc("aq", "SQUABIG.ARC", "GPL-3"), "",
       "GPL-3", gpl3_all},
      {"Squashed", "SQUADLE.ARC", arc("aq", "SQUADLE.ARC", "DLE.BIN"), "",
       "DLE.BIN", dle},
      // ARC 6.01's own crunching, past several clears of the table.
      {"Crunched (LZW)",
       "ARC601.ARC",
       {},
       "ARC601.ARC",
       "TESTDAT3.TXT",
       ReadFile(FixturePath("TESTDAT3.TXT"))},
      {"Crunched (LZW)",
       "ARC601.ARC",
       {},
       "ARC601.ARC",
       "TESTDAT1.TXT",
       ReadFile(FixturePath("TESTDAT1.TXT"))},
      // ARC 1's short header, and ARC 5's crunching: the tests' writer.
      {"None (old)",
       "OLD.ARC",
       {},
       "",
       "LONG.DIZ",
       t4000,
       ours("OLD.ARC", 1, "LONG.DIZ", t4000)},
      {"Crunched (no packing)",
       "CRUN5.ARC",
       {},
       "",
       "LONG.DIZ",
       t4000,
       ours("CRUN5.ARC", 5, "LONG.DIZ", t4000)},
      {"Crunched",
       "CRUN6.ARC",
       {},
       "",
       "LONG.DIZ",
       t4000,
       ours("CRUN6.ARC", 6, "LONG.DIZ", t4000)},
      {"Crunched (fast)",
       "CRUN7.ARC",
       {},
       "",
       "LONG.DIZ",
       t4000,
       ours("CRUN7.ARC", 7, "LONG.DIZ", t4000)},
      // The whole table filled (3840 strings), and the repeat byte.
      {"Crunched",
       "CRUN6BIG.ARC",
       {},
       "",
       "GPL-3",
       gpl3_all,
       ours("CRUN6BIG.ARC", 6, "GPL-3", gpl3_all)},
      {"Crunched (fast)",
       "CRUN7BIG.ARC",
       {},
       "",
       "GPL-3",
       gpl3_all,
       ours("CRUN7BIG.ARC", 7, "GPL-3", gpl3_all)},
      {"Crunched (no packing)",
       "CRUN5BIG.ARC",
       {},
       "",
       "GPL-3",
       gpl3_all,
       ours("CRUN5BIG.ARC", 5, "GPL-3", gpl3_all)},
      {"Crunched",
       "CRUN6DLE.ARC",
       {},
       "",
       "DLE.BIN",
       dle,
       ours("CRUN6DLE.ARC", 6, "DLE.BIN", dle)},
      // ZOO: zoo 2.10's archive, and zoo's LZW (up to 13 bits and cleared
      // in GPL-3) and -lh5- from the tests' writer.
      {"None", "TWO.ZOO", {}, "TWO.ZOO", "t2.txt", "42"},
      {"LZW",
       "LZW.ZOO",
       {},
       "",
       "FILE_ID.DIZ",
       t3000,
       zoo("LZW.ZOO", 1, "FILE_ID.DIZ", t3000)},
      {"LZW",
       "LZWBIG.ZOO",
       {},
       "",
       "GPL-3",
       gpl3_all,
       zoo("LZWBIG.ZOO", 1, "GPL-3", gpl3_all)},
      {"LZW",
       "LZWDLE.ZOO",
       {},
       "",
       "DLE.BIN",
       dle,
       zoo("LZWDLE.ZOO", 1, "DLE.BIN", dle)},
      {"LZH",
       "LH5.ZOO",
       {},
       "",
       "GPL-2",
       gpl2,
       zoo("LH5.ZOO", 2, "GPL-2", gpl2, lh5)},
      // RAR: RAR 2.50's solid archive.
      {"Normal v2.0", "RAR250.RAR", {}, "RAR250.RAR", "TESTDAT3.TXT", testdat3},
      // 7-Zip: 7-Zip 4.65's archive, and 7zz's methods.
      {"LZMA", "7ZIP465.7Z", {}, "7ZIP465.7Z", "TESTDAT3.TXT", testdat3},
      {"LZMA2", "LZMA2.7Z", sevenzip("LZMA2"), "", "FILE_ID.DIZ", t3000},
      {"PPMD", "PPMd.7Z", sevenzip("PPMd"), "", "FILE_ID.DIZ", t3000},
      {"Bzip2", "BZip2.7Z", sevenzip("BZip2"), "", "FILE_ID.DIZ", t3000},
      {"Deflate", "Deflate.7Z", sevenzip("Deflate"), "", "FILE_ID.DIZ", t3000},
      {"None", "Copy.7Z", sevenzip("Copy"), "", "FILE_ID.DIZ", t3000},
      // PAK: PAK 1.00's crushed archive.
      {"Crushed", "PAK100.PAK", {}, "PAK100.PAK", "TESTDAT3.TXT", testdat3},
  };

  TempDir src;
  WriteFile(src / "FILE_ID.DIZ", t3000);
  WriteFile(src / "SHORT.DIZ", t1500);
  WriteFile(src / "LONG.DIZ", t4000);
  WriteFile(src / "NOISE.BIN", Noise(3000, 1));
  WriteFile(src / "RUNS.BIN", runs);
  WriteFile(src / "SKEWED.BIN", skewed);
  WriteFile(src / "GPL-3", gpl3_all);
  WriteFile(src / "DLE.BIN", dle);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive + " (" + row.method + ")");
    if (!row.fixture.empty())
      std::filesystem::copy_file(
          FixturePath(row.fixture), src / row.archive,
          std::filesystem::copy_options::overwrite_existing);
    for (const auto& cmd : row.make) ASSERT_TRUE(Tool(src.path(), cmd));
    if (row.write) row.write(src.path());
    std::string archive = src / row.archive;
    std::vector<std::string> methods = LsarMethods(archive);
    ASSERT_FALSE(methods.empty());
    for (const std::string& m : methods) EXPECT_EQ(m, row.method);
    if (row.write) {
      Result r =
          RunIn("/", {"/usr/bin/unar", "-q", "-o", "-", "-i", archive, "0"});
      EXPECT_EQ(r.out, row.original) << "unar reads the writer otherwise";
    }
    Program p = ProgramFor(row.archive);

    std::vector<std::string> argv = {Prog(p.exe)};
    argv.insert(argv.end(), p.list.begin(), p.list.end());
    argv.push_back(row.archive);
    Result listed = RunIn(src.path(), argv);
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find(row.member), std::string::npos) << listed.out;

    TempDir cwd;
    argv = {Prog(p.exe)};
    argv.insert(argv.end(), p.extract.begin(), p.extract.end());
    argv.push_back(archive);
    argv.push_back(row.member);
    Result got = RunIn(cwd.path(), argv);
    ASSERT_EQ(got.code, 0) << got.err;
    ASSERT_EQ(ListDir(cwd.path()), std::vector<std::string>{row.member});
    std::string bytes = ReadFile(cwd / row.member);
    if (row.original.empty())
      EXPECT_EQ(Crc(bytes), StoredCrc(archive));
    else
      EXPECT_EQ(bytes, row.original);
  }
}

}  // namespace
