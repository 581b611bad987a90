#include "TULVEK/tulvek.h"
namespace Tulvek {
rt::Str<79> Dval;
void NewFileDesc(std::string_view, std::string_view) {}
}  // namespace Tulvek
