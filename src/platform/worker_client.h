// The archiver worker: our own archivers, run without a process per command.
// This is the program's side of the worker's channel (the worker's side, the
// commands it runs, is worker/worker_server.h).
//
// When the interpreter a command is given to is the DOS directory's own
// COMMAND.COM and the program it would start is the DOS directory's own
// archiver, Exec does not start the two programs: it hands the command to a
// worker, a process forked once (at the first such command) that runs it
// with the interpreter's and the archivers' own code. The worker shares the
// program's current directory, so each command runs where the program
// stands. DosError is set as for a started child; the files the command
// would write (its output, the member it extracts) are held in memory and
// come back with the answer (platform/memfiles.h). A worker that crashes or
// runs past the time limit is ended (its output then holds nothing) and the
// next command gets a fresh one. Ctrl-C, SIGTERM, SIGHUP and SIGQUIT while
// it runs end the command, and then the run with the Ctrl-Break stop.
#pragma once

#include <sched.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// A file a command run in the worker left in memory instead of writing it:
// the output of its redirection, the member it extracted.
struct HeldOutput {
  std::string name;      // its name in its directory
  uint64_t dir_dev = 0;  // that directory
  uint64_t dir_ino = 0;
  std::string bytes;  // what it holds
};

struct WorkerRoute {
  // Whether `cmdtext` is a command line that COMMAND.COM can take apart.
  // `output` receives the DOS name of the file its output is sent to (""
  // for none or NUL).
  bool (*takes)(std::string_view cmdtext, std::string& output);
  // Runs the command as COMMAND.COM would, inside the worker. False when
  // the program it finds is not one of the DOS directory's own archivers:
  // then nothing was run, and the command is started as a program. When
  // the command failed (the interpreter found no program, the archiver
  // ended with a failure code), `failure` receives the reason in one line.
  bool (*run)(std::string_view cmdtext, std::string& failure);
  // Whether COMMAND.COM's own lookup finds the program of `cmdtext`;
  // `program` receives the name the command gives.
  bool (*finds)(std::string_view cmdtext, std::string& program);
  // After `run`: the files the command left in memory (its output, the
  // member it extracted), taken; none were written to their directories.
  void (*held)(std::vector<HeldOutput>& files);
};

// What the run learns of a command beyond DosError.
struct CommandOutcome {
  bool overran = false;   // ended for running longer than the time limit
  bool declined = false;  // the worker found a program not our own
  std::string failure;    // why the command failed; empty: it did not
};

// Makes Exec use the worker for the commands `route` takes.
void UseWorker(const WorkerRoute& route);

// Called by Exec with the interpreter's host path: true when the command
// ran in the worker (DosError is then set); `outcome` tells a command ended
// for running longer than the time limit, one the worker declined and why
// a command failed.
bool ExecInWorker(const std::string& interpreter, std::string_view cmdtext,
                  CommandOutcome& outcome);

// Whether `host` is the DOS directory's own COMMAND.COM.
bool IsOwnInterpreter(const std::string& host);

// Whether COMMAND.COM's lookup finds the program `cmdtext` names (true
// when no route is installed or the text names none); `program` receives
// the name the command gives.
bool FindsProgram(std::string_view cmdtext, std::string& program);

// Starts the worker now, when commands will go to one, rather than at the
// first command: what the run opens afterwards is never in a fork.
void StartWorker();

// Ends the worker and reaps it. Safe in a signal handler; done at the end of
// the run and at every stop.
void EndWorker();

// The run back on every processor it was given: before it starts a program
// of its own, which must not inherit the one processor it shares with the
// worker while they take turns.
void LetRunAnywhere();

// The processors the run was given, in the run and in its worker (which is
// bound to one of them while it lives): the tools the worker starts get them
// back. nullptr while not known (no worker was started).
const cpu_set_t* GivenProcessors();

}  // namespace dos
