// --quiet: standard output goes to /dev/null. Done on the descriptor rather
// than in the console writes, so that nothing else the run starts can print
// there either.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"

namespace dos {

int SilenceOutput() {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return MapErrno(errno, true);
  int rc = 0;
  if (fd != 1 && ::dup2(fd, 1) < 0) rc = MapErrno(errno, true);
  if (fd != 1) ::close(fd);
  return rc;
}

}  // namespace dos
