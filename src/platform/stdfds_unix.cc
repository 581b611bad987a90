// The standard descriptors at start: a program started with one of them
// closed would hand that number to the first file it opens, and the
// console's output would go into it.
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos.h"

namespace dos {

void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // The lowest free number is the one just found closed.
    int h = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (h < 0) return;  // no null device: nothing better can be done
    if (h != fd) {
      dup2(h, fd);
      ::close(h);
    }
  }
}

}  // namespace dos
