#include "TULVEK/tulvek.h"
namespace Tulvek {
rt::Str<12> fnam;
rt::Str<3> fext;
std::string cdir;
uint8_t posi = 42;
rt::Text fbbs;
void Process() {}
}  // namespace Tulvek
