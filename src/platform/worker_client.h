// The archiver worker: our own archivers, run without a process per command.
// This is the program's side of the worker's channel (the worker's side, the
// commands it runs, is worker/worker_server.h).
//
// When the interpreter a command is given to is the DOS directory's own
// COMMAND.COM and the program it would start is the DOS directory's own
// archiver, Exec does not start the two programs: it hands the command to a
// worker, a process forked once (at the first such command) that runs it
// with the interpreter's and the archivers' own code, in the current
// directory of that moment. The same files are written and DosError is set
// as for a started child. A worker that crashes or runs past the time limit
// is ended (that command then wrote nothing it had not finished) and the
// next command gets a fresh one. Ctrl-C, SIGTERM, SIGHUP and SIGQUIT while
// it runs end the command, and then the run with the Ctrl-Break stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

struct WorkerRoute {
  // Whether `cmdtext` is a command line that COMMAND.COM can take apart.
  // `output` receives the DOS name of the file its output is sent to (""
  // for none or NUL), looked up only when a crashed command left it.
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
  // After `run`: the member the command extracted, when the worker held it
  // in memory instead of writing it to the current directory: its
  // descriptor (the caller's to close) and the name it was given; -1 for
  // none.
  int (*held)(std::string& name);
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

// The file the last command wrote, when the worker held it in memory: the
// member it extracted, under its name in the directory the command ran in.
// The file services below dos.h take it for that file: it opens (for
// reading or writing, at its start), is a regular file, and is gone once
// erased or created anew; it is forgotten when the next command starts.
// HeldFile gives its descriptor when `host` names it, else -1.
int HeldFile(const std::string& host);
// Whether it is the file `name` in the directory `dev`, `ino`.
bool HeldIn(uint64_t dev, uint64_t ino, std::string_view name);
// Its name, the one the command gave it; false when none is held.
bool HeldName(std::string& name);
// Forgets it, whichever it is: a new command starts.
void ForgetHeld();
// Forgets it when `host` names it; false when it does not.
bool DropHeld(const std::string& host);

// Ends the worker and reaps it. Safe in a signal handler; done at the end of
// the run and at every stop.
void EndWorker();

// The run back on every processor it was given: before it starts a program
// of its own, which must not inherit the one processor it shares with the
// worker while they take turns.
void LetRunAnywhere();

}  // namespace dos
