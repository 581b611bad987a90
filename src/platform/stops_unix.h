// The signals that stop a run from outside: Ctrl-C, Ctrl-\ at the terminal,
// and the service manager's or the session's end. Each ends the run as the
// Ctrl-Break stop, and each is passed on to a child that runs meanwhile.
#pragma once

#include <signal.h>

namespace dos {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace dos
