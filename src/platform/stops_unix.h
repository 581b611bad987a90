// The signals that stop a run from outside: Ctrl-C, Ctrl-\ at the terminal,
// and the service manager's or the session's end. Each ends the run as the
// Ctrl-Break stop, and each is passed on to a child that runs meanwhile.
#pragma once

#include <signal.h>

namespace dos {

inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the one handler of the stop signals, once a process (OnBreak
// does it as well). Where a signal goes is decided when it comes:
// while a command runs in the process group `g_child_group` (a started
// child or the worker; 0 when none), the signal is passed on to that group
// and noted in `g_stop_signal` for the command's end; otherwise it waits
// for the next safe point (TakeStop).
void CatchStops();
extern volatile sig_atomic_t g_child_group;
extern volatile sig_atomic_t g_stop_signal;

}  // namespace dos
