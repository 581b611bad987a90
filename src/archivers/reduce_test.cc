// The Reduce decoder on the PKZIP fixture and on streams built here: every
// factor's split of the byte after DLE, distances before the start, the
// stated length and the member limit as bounds, damage of every kind.

#include "reduce.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#include "support/test_util.h"

namespace {

using namespace testutil;

class StringSink : public arc::Sink {
 public:
  bool Write(const char* d, std::size_t n) override {
    data.append(d, n);
    return true;
  }
  std::string data;
};

uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0L,
                                     reinterpret_cast<const Bytef*>(s.data()),
                                     static_cast<uInt>(s.size())));
}

// Hands out `packed` a few bytes at a time.
arc::ReadPacked From(const std::string& packed) {
  auto at = std::make_shared<std::size_t>(0);
  return [packed, at](unsigned char* buf, std::size_t n) -> std::ptrdiff_t {
    n = std::min<std::size_t>({n, 7, packed.size() - *at});
    std::memcpy(buf, packed.data() + *at, n);
    *at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
}

unsigned Le(const std::string& d, std::size_t at, int n) {
  unsigned v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(d.at(at + i));
  return v;
}

// 256 empty follower sets: every byte after them is a plain 8-bit byte.
std::string Plain(const std::string& bytes) {
  return std::string(256 * 6 / 8, '\0') + bytes;
}

TEST(archiver_reduce, PkzipArchive) {
  SKIP_WITHOUT_FIXTURES("REDUCE4.ZIP");
  std::string zip = ReadFile(FixturePath("REDUCE4.ZIP"));
  ASSERT_EQ(Le(zip, 8, 2), 5u);  // method 5: factor 4
  std::string packed =
      zip.substr(30 + Le(zip, 26, 2) + Le(zip, 28, 2), Le(zip, 18, 4));
  uint32_t crc = Le(zip, 14, 4);
  uint64_t length = Le(zip, 22, 4);
  StringSink out;
  std::string err;
  ASSERT_TRUE(arc::Unreduce(4, From(packed), length, crc, out, err)) << err;
  EXPECT_EQ(out.data.size(), length);
  EXPECT_EQ(Crc(out.data), crc);

  // Any cut, a longer stated length, another factor or another CRC fails,
  // and nothing is written.
  for (std::size_t keep = 0; keep < packed.size(); ++keep) {
    StringSink cut;
    EXPECT_FALSE(
        arc::Unreduce(4, From(packed.substr(0, keep)), length, crc, cut, err))
        << keep;
    EXPECT_EQ(cut.data, "") << keep;
  }
  StringSink more, other, wrong;
  EXPECT_FALSE(arc::Unreduce(4, From(packed), length + 1000, crc, more, err));
  EXPECT_FALSE(arc::Unreduce(3, From(packed), length, crc, other, err));
  EXPECT_FALSE(arc::Unreduce(4, From(packed), length, crc ^ 1, wrong, err));
  EXPECT_EQ(more.data + other.data + wrong.data, "");
}

TEST(archiver_reduce, EveryFactor) {
  const char kDle = '\x90';
  for (int f = 1; f <= 4; ++f) {
    SCOPED_TRACE("factor " + std::to_string(f));
    unsigned mask = 0xFFu >> f;  // Len's bits; the rest is D's high part
    std::string in;
    in += 'x';
    // Len 2 from 257 bytes back, before the start: five zeros.
    in += kDle;
    in += static_cast<char>(1u << (8 - f) | 2u);
    in += '\0';
    // Len at its top: one more byte adds to it; then two bytes back.
    in += "yz";
    in += kDle;
    in += static_cast<char>(mask);
    in += '\x05';
    in += '\x01';
    // DLE 0 is DLE itself.
    in += kDle;
    in += '\0';
    std::string want = "x" + std::string(5, '\0') + "yz";
    for (unsigned k = 0; k < mask + 5 + 3; ++k) want += want[want.size() - 2];
    want += kDle;
    StringSink out;
    std::string err;
    ASSERT_TRUE(
        arc::Unreduce(f, From(Plain(in)), want.size(), Crc(want), out, err))
        << err;
    EXPECT_EQ(out.data, want);
  }
}

TEST(archiver_reduce, BoundedWhateverTheInput) {
  // 'A', then copies of 273 bytes from one back, far past a mebibyte.
  std::string in = "A";
  for (int i = 0; i < 5000; ++i) in += std::string("\x90\x0F\xFF\x00", 4);
  std::string err;
  StringSink limited;
  ASSERT_TRUE(
      arc::Unreduce(4, From(Plain(in)), 2 * arc::kMemberLimit, 0, limited, err))
      << err;
  EXPECT_EQ(limited.data, std::string(arc::kMemberLimit, 'A'));
  StringSink stated;
  std::string a5000(5000, 'A');
  ASSERT_TRUE(
      arc::Unreduce(4, From(Plain(in)), a5000.size(), Crc(a5000), stated, err))
      << err;
  EXPECT_EQ(stated.data, a5000);

  // A follower set of more than 32, a factor out of range, a read error.
  struct Case {
    int factor;
    arc::ReadPacked in;
  } bad[] = {
      {4, From(std::string(1, '\x3F') + std::string(500, '\0'))},
      {0, From(Plain(in))},
      {5, From(Plain(in))},
      {4, [](unsigned char*, std::size_t) -> std::ptrdiff_t { return -1; }},
  };
  for (const Case& c : bad) {
    StringSink out;
    EXPECT_FALSE(arc::Unreduce(c.factor, c.in, 10, 0, out, err));
    EXPECT_EQ(out.data, "");
  }
}

}  // namespace
