// Fuzz target: the configuration file reader. The input is the file's
// content; whatever it holds, the settings keep their capacities and
// invariants and nothing crashes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZCFG/settings_snapshot.h"
#include "platform/dos.h"

namespace {

const std::string& CfgPath() {
  static const std::string path = [] {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/dizcfg_fuzz_" +
           std::to_string(getpid()) + ".cfg";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace DizCFG;
  static const SettingsSnapshot defaults;
  int fd = -1;
  if (dos::Open(CfgPath(), dos::OpenMode::Create, fd) != 0) std::abort();
  if (size > 0 &&
      dos::Write(fd, reinterpret_cast<const char*>(data), size) != 0)
    std::abort();
  if (dos::Close(fd) != 0) std::abort();

  ReadCfgFrom(CfgPath());

  if (NumOfDescfiles < 1 || NumOfDescfiles > 5 || NumOfBad > kMostBad)
    std::abort();
  if (!(DescFiles[0] == "FILE_ID.DIZ")) std::abort();
  for (int i = NumOfDescfiles; i < 5; ++i)
    if (!DescFiles[i].empty()) std::abort();
  for (int i = NumOfBad; i < kMostBad; ++i)
    if (!BadFiles[i].empty()) std::abort();
  // Paths are held whole and always end in a directory separator.
  for (const rt::Whole* p : {&Workpath, &Fbbspath, &Arcpath})
    if (!p->empty() && p->view().back() != '\\' && p->view().back() != '/')
      std::abort();
  // ";" and "%" begin comments: neither can reach the wrap text, which holds
  // one to four characters ("=" only between quotes).
  if (PreDesc.empty() || PreDesc.size() > 4) std::abort();
  for (char c : PreDesc.view())
    if (c == ';' || c == '%') std::abort();
  if (Nodiz.size() > 79 || Nodiz.empty()) std::abort();
  if (DLCstring.size() > 79) std::abort();
  defaults.Restore();
  return 0;
}
