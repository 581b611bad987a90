// The keyboard: the terminal in raw mode while the run reads keys.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"
#include "platform/internal_unix.h"

namespace dos {

// KbdRestore leaves it set, so a later KbdStart returns before it could overwrite the saved
// settings.
bool g_kbd_active = false;

namespace {
struct termios g_saved_tio {};
}  // namespace

void RawMode() {
  struct termios t = g_saved_tio;
  t.c_lflag &= tcflag_t(~(ICANON | ECHO));
  // Ctrl-C still arrives as a signal, not as a byte read.
  t.c_lflag |= ISIG;
  // With both zero, read returns at once when no key waits.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &t);
}

void KbdStart() {
  if (!isatty(0) || g_kbd_active) return;
  if (tcgetattr(0, &g_saved_tio) != 0) return;
  g_kbd_active = true;
  RawMode();
}

void KbdRestore() {
  if (g_kbd_active) tcsetattr(0, TCSANOW, &g_saved_tio);
}

void KbdReadAvailable(std::string& buf) {
  // A waiting stop ends the run here, even without a terminal.
  TakeStop();
  if (!g_kbd_active) return;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    char b[64];
    ssize_t n = ::read(0, b, sizeof b);
    if (n <= 0) return;
    buf.append(b, std::size_t(n));
  }
}

}  // namespace dos
