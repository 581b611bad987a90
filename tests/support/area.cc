/*
 * Prepares the disks, archives and expected texts that end-to-end tests hold the program's output
 * against. Expected entries are plain strings built around a name field of 13, ZIP files come from
 * libzip or the zip command, and lsar's JSON gives the true figures. MakeRawZip and MakeZip check
 * with ASSERT, which leaves only the helper itself, so a caller goes on after a failure unless it
 * looks for one.
 */
#include "support/area.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/harness.h"

namespace testsupport {

std::string NameLine(std::string name, const std::string& text) {
  // resize() cuts as well as pads: A.ZIP gets eight blanks, a name over 13 characters loses its
  // end.
  name.resize(13, ' ');
  return name + text + "\r\n";
}

std::string AfterSummary(const std::string& out) {
  std::size_t p = out.find("  Matching files = ");
  if (p == std::string::npos) return "<no summary>" + out;
  p = out.find("\r\n\r\n", p);
  return out.substr(p + 4);
}

void MakeRawZip(const std::string& path,
                const std::vector<ZipMember>& members) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& m : members) {
    // The final 0 leaves the buffer ours, and libzip reads it only in zip_close(), so m.data must
    // stay unchanged until then.
    zip_source_t* s = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
    zip_int64_t i = zip_file_add(z, m.name.c_str(), s, ZIP_FL_ENC_RAW);
    ASSERT_GE(i, 0) << zip_strerror(z);
    // The Unix mode sits in the upper 16 bits of the attributes; 0120777 is a symbolic link, with
    // the member's data as its target.
    if (m.link)
      zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                       (0120777u) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

SmallDisk::SmallDisk(const std::string& dir, std::size_t bytes,
                     std::size_t inodes)
    : dir_(dir) {
  mkdir(dir.c_str(), 0777);
  std::string opt = "size=" + std::to_string(bytes);
  if (inodes > 0) opt += ",nr_inodes=" + std::to_string(inodes);
  // A refused mount, as without the privilege for it, only leaves ok() false.
  mounted_ = mount("tulvek-test", dir.c_str(), "tmpfs", 0, opt.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill() {
  std::string p = dir_ + "/FILL";
  FILE* f = fopen(p.c_str(), "w");
  if (!f) return;
  std::string block(4096, 'x');
  while (fwrite(block.data(), 1, block.size(), f) == block.size() &&
         fflush(f) == 0) {
  }
  fclose(f);
}

void SmallDisk::ReadOnly() {
  mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
}

void MakeZip(const std::string& zip, const std::vector<ZipMember>& members,
             const std::string& work, const std::vector<std::string>& opts) {
  std::filesystem::create_directories(work);
  std::vector<std::string> argv = {"/usr/bin/zip", "-q", "-j", "-X"};
  argv.insert(argv.end(), opts.begin(), opts.end());
  argv.push_back(zip);
  for (const ZipMember& m : members) {
    WriteFile(work + "/" + m.name, m.data);
    argv.push_back(work + "/" + m.name);
  }
  int code = Run(argv).exit_code;
  // The files go before the check, since a failed ASSERT returns at once and would leave them in
  // `work`.
  for (const ZipMember& m : members)
    std::filesystem::remove(work + "/" + m.name);
  ASSERT_EQ(code, 0) << zip;
}

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename();
    if (n.rfind("FBBS.", 0) == 0 || n.find(".new-") != std::string::npos ||
        n.find(".full-") != std::string::npos)
      names.push_back(n);
  }
  return names;
}

Figures TrueFigures(const std::string& archive) {
  Result r = Run({"/usr/bin/lsar", "-j", archive});
  EXPECT_EQ(r.exit_code, 0) << archive << r.err << r.out;
  Figures f;
  long long packed = 0;
  // With exceptions off, bad JSON gives a discarded value, which is no object, so zero figures are
  // returned.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_TRUE(j.is_object() && j.contains("lsarContents")) << archive;
  if (!j.is_object() || !j.contains("lsarContents")) return f;
  for (const auto& e : j["lsarContents"]) {
    f.length += e.value("XADFileSize", 0LL);
    packed += e.value("XADCompressedSize", 0LL);
    ++f.files;
  }
  // 200 bytes packed into 50 save 75; an empty archive has nothing to divide by, and one that
  // grew, say 10 into 12, goes from -20 to 0.
  f.saved = f.length ? 100.0 - 100.0 * double(packed) / double(f.length) : 0;
  if (f.saved < 0) f.saved = 0;
  return f;
}

std::string GoodEntry(std::string name) {
  name.resize(13, ' ');
  return name + "A good archive\r\n" + std::string(14, ' ') +
         "with a proper description\r\n" + std::string(14, ' ') + "\r\n";
}

std::string NotFound(const std::string& name) {
  return name + std::string(13 - name.size(), ' ') +
         " File imported by TULVEK v0.9\r\n";
}

}  // namespace testsupport
