// mkarea DIR PREFIX FIRST COUNT [tiny]
//
// Writes COUNT ZIP archives into DIR, named PREFIX and a five-digit number
// from FIRST on (F00001.ZIP ...). Each holds a FILE_ID.DIZ of two lines and
// one to nine further members of random bytes, 3 to 50 KB in all; with
// `tiny`, one further member of 100 to 400 bytes, so that an area of a
// hundred thousand archives fits in a few hundred megabytes. The numbers
// decide the sizes, so an area is the same every time. One process for the
// whole area, as a loop of `zip` would take longer than the runs it is made
// for. Built with the benchmarks only.
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t Next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool tiny = argc == 6 && std::string(argv[5]) == "tiny";
  if (argc != 5 && !tiny) {
    std::fprintf(stderr, "usage: mkarea DIR PREFIX FIRST COUNT [tiny]\n");
    return 2;
  }
  std::string dir = argv[1], prefix = argv[2];
  long first = std::atol(argv[3]), count = std::atol(argv[4]);
  for (long n = first; n < first + count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%05ld", prefix.c_str(), n);
    std::string path = dir + "/" + name + ".ZIP";
    uint64_t s = 0x9E3779B97F4A7C15ull * uint64_t(n + 1);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
      std::fprintf(stderr, "mkarea: cannot create %s\n", path.c_str());
      return 1;
    }
    // The buffers must live until zip_close writes them.
    std::vector<std::string> data;
    data.reserve(11);
    data.push_back(std::string(name) + " - archive number " +
                   std::to_string(n) +
                   " of the area\r\nA second line about it.\r\n");
    zip_source_t* src =
        zip_source_buffer(za, data.back().data(), data.back().size(), 0);
    zip_file_add(za, "FILE_ID.DIZ", src, ZIP_FL_ENC_CP437);
    std::size_t total = tiny ? 100 + Next(s) % 301 : 3000 + Next(s) % 47001;
    std::size_t members = tiny ? 1 : 1 + Next(s) % 9;
    for (std::size_t m = 0; m < members; ++m) {
      std::string bytes(total / members, '\0');
      for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint64_t v = Next(s);
        for (int b = 0; b < 8; ++b) bytes[i + b] = char(v >> (8 * b));
      }
      data.push_back(std::move(bytes));
      char member[16];
      std::snprintf(member, sizeof member, "DATA%zu.BIN", m + 1);
      src = zip_source_buffer(za, data.back().data(), data.back().size(), 0);
      zip_int64_t i = zip_file_add(za, member, src, ZIP_FL_ENC_CP437);
      zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) {
      std::fprintf(stderr, "mkarea: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
