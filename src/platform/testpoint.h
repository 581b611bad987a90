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
#pragma once

#include <string_view>

namespace dos {

void TestPoint(std::string_view name);
void TestFault(std::string_view name);  // both the abort and the throw

}  // namespace dos
