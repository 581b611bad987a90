// What the ARC and ZOO engines share: an archive whose headers are scanned
// once at the opening, its members then listed from memory and each
// member's packed data found again by its entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive_bytes.h"
#include "engine.h"

namespace arc {

// Where a member's packed data lies in an ARC or ZOO archive, and what it
// must unpack to.
struct PackedEntry {
  uint64_t data_pos = 0;
  uint64_t packed = 0;
  uint64_t length = 0;
  uint16_t crc = 0;
  int method = 0;
};

// What the ARC and ZOO engines share: the archive's bytes, and its members
// as the scan at the opening read them, listed from memory.
class ScannedArchive : public Engine {
 public:
  explicit ScannedArchive(std::unique_ptr<Bytes> b) : bytes_(std::move(b)) {}
  bool List(std::vector<Member>& out, std::string& err) override {
    (void)err;  // everything was read when the archive was opened
    out = members_;
    return true;
  }

 protected:
  std::unique_ptr<Bytes> bytes_;
  std::vector<PackedEntry> entries_;
  std::vector<Member> members_;
};

// An engine of type E over the bytes `b`, once it has scanned the archive's
// headers (E(std::unique_ptr<Bytes>), bool E::Scan(std::string& err)).
template <class E>
std::unique_ptr<Engine> ScannedEngine(std::unique_ptr<Bytes> b,
                                      std::string& err) {
  if (!b) return nullptr;
  auto e = std::make_unique<E>(std::move(b));
  if (!e->Scan(err)) return nullptr;
  return e;
}

}  // namespace arc
