// Choosing the member to extract.

#include "member.h"

#include "platform/dos.h"

namespace arc {
namespace {

std::string_view LastComponent(std::string_view name) {
  std::size_t p = name.find_last_of("/\\");
  return p == std::string_view::npos ? name : name.substr(p + 1);
}

}  // namespace

const Member* SelectMember(const std::vector<Member>& members,
                           std::string_view want) {
  for (const Member& m : members)
    if (dos::SameName(m.name, want)) return &m;
  for (const Member& m : members)
    if (dos::SameName(LastComponent(m.name), want)) return &m;
  return nullptr;
}

bool IsPlainFileName(std::string_view w) {
  if (w.empty() || w == "." || w == "..") return false;
  return w.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace arc
