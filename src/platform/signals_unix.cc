// The stopping signals and the Ctrl-Break stop.
#include <signal.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/internal_unix.h"
#include "platform/stops_unix.h"
#include "platform/worker_client.h"

namespace dos {

void (*g_break_handler)() = nullptr;

// The process group of the command that runs now, 0 when none; a stopping
// signal met while it ran; one met outside a command, waiting for a safe
// point.
volatile sig_atomic_t g_child_group = 0;
volatile sig_atomic_t g_stop_signal = 0;

namespace {

volatile sig_atomic_t g_stop_waiting = 0;
bool g_caught = false;  // the handler is installed

// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT: outside a command the stop is noted
// and taken at the next safe point (the break handler writes files, which a
// signal handler must not); while a command runs (a child or the worker),
// its process group gets the signal, and the break handler follows once it
// has ended.
void OnStopSignal(int sig) {
  if (g_child_group > 0) {
    g_stop_signal = sig;
    kill(-pid_t(g_child_group), sig);
    return;
  }
  g_stop_waiting = sig;
}

}  // namespace

void CatchStops() {
  if (g_caught) return;
  g_caught = true;
  for (int sig : kStopSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kStopSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
  // A console that went away (a closed pipe) is a failed write, as on DOS,
  // not a signal that would end the run with the terminal still taken.
  signal(SIGPIPE, SIG_IGN);
}

void OnBreak(void (*handler)()) {
  g_break_handler = handler;
  CatchStops();
}

void TakeStop() {
  if (g_stop_waiting == 0) return;
  g_stop_waiting = 0;
  if (g_break_handler) g_break_handler();
  Terminate(255);
}

void Terminate(int code) {
  EndWorker();
  RemoveRunPrivateDir();
  KbdRestore();
  _exit(code & 0xFF);
}

}  // namespace dos
