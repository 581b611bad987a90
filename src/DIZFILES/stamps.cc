// File stamps, attributes and deletion.
#include "DIZFILES/dizfiles.h"
#include "platform/dos.h"

namespace DizFiles {

void Touch(std::string_view F, rt::Site s) {
  uint16_t hour = 0, min = 0, sec = 0, s100 = 0, year = 0, mon = 0, day = 0,
           dow = 0;
  dos::GetTime(hour, min, sec, s100);
  dos::GetDate(year, mon, day, dow);
  uint32_t packed = dos::PackTime(year, mon, day, hour, min, sec);
  // A link's target may lie outside the area: neither is stamped.
  if (dos::IsLink(F)) {
    dos::Warn(F, "symbolic link, time stamp left as it is");
    return;
  }
  int fd = -1;
  int rc = dos::Open(F, dos::OpenMode::ReadWrite, fd);
  if (rc != 0) rt::RunError(rc, s);
  dos::SetFTime(fd, packed);  // a failure here is passed over
  rc = dos::Close(fd);
  if (rc != 0) rt::RunError(rc, s);
}

void PutFAttr(std::string_view FName, bool RdOnly, bool Hid, bool Sys,
              bool Arch) {
  uint8_t attr =
      uint8_t((RdOnly ? dos::ReadOnly : 0) | (Hid ? dos::Hidden : 0) |
              (Sys ? dos::SysFile : 0) | (Arch ? dos::Archive : 0));
  (void)dos::SetFAttr(FName, attr);  // the outcome is not examined
}

void DeleteFile(std::string_view FN) {
  (void)dos::Erase(FN);  // the outcome is not examined
}

}  // namespace DizFiles
