// Pause and fault points for the tests. In the test copies of the programs
// (compiled with TULVEK_TEST_HOOKS) a test can hold the program at a named
// point, or make it crash there; in the programs that are installed both
// calls do nothing.
//
//   TULVEK_TEST_PAUSE=name   at `name`, create $TULVEK_TEST_SYNC/name.reached,
//                            then wait until $TULVEK_TEST_SYNC/name.go exists
//                            (it is removed before the program goes on).
//                            Every time the point is reached. Several
//                            names may be given, separated by commas.
//   TULVEK_TEST_FAULT=name   at `name`, abort (a crash, SIGABRT).
//   TULVEK_TEST_NOMEM=name@n the n-th time `name` is reached (n = 1 when
//                            "@n" is left out), throw std::bad_alloc (memory
//                            running out there).
//
// And the knobs, each an environment variable that a test sets to make the
// program take a shortcut it would otherwise wait for, or run a stand-in for
// a tool it starts (see Knob below).
#pragma once

#include <string>
#include <string_view>

namespace dos {

void TestPoint(std::string_view name);
void TestFault(std::string_view name);  // both the abort and the throw

// Every knob of the test builds, with the variable that turns it:
enum class Knob {
  ChildLimit,    // TULVEK_TEST_CHILD_LIMIT=s: a child overruns after s
                 // seconds, not two minutes
  NoWorker,      // TULVEK_TEST_NO_WORKER: our own programs started as
                 // children, as where no worker can be had
  TmpDir,        // TULVEK_TEST_TMPDIR=dir: the tools' private directories
                 // made there, not in /tmp
  CheckpointMs,  // TULVEK_TEST_CHECKPOINT_MS=ms: the list written at most
                 // every ms milliseconds, not every second
  RetryMs,       // TULVEK_TEST_RETRY_MS=ms: a list that keeps changing is
                 // given up on after ms milliseconds, not a minute
  StateBusyMs,   // TULVEK_TEST_STATE_BUSY_MS=ms: a locked state database is
                 // given up on after ms milliseconds, not ten seconds
  NoLease,       // TULVEK_TEST_NOLEASE: no lease on the list to be had, as
                 // for a user who neither owns it nor may lease
  LeaseBreakS,   // TULVEK_TEST_LEASE_BREAK_S=s: the kernel's lease-break
                 // time taken as s seconds
  Arj,           // TULVEK_ARJ=path: the archivers run arj from path, not
                 // /usr/bin/arj
  Lsar,          // TULVEK_LSAR=path: lsar from path, not /usr/bin/lsar
  Unar,          // TULVEK_UNAR=path: unar from path, not /usr/bin/unar
};
// The knob's value; empty when it is not set, and always in the programs
// that are installed.
std::string TestKnob(Knob k);

}  // namespace dos
