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
// come back with the answer (platform/memfiles.h). A listing brings back
// with it the members the run expects to ask for next, and the extraction
// that follows is answered in the program (worker_ahead_unix.cc): one trip
// an archive. A worker that crashes or runs past the time limit is ended
// (its output then holds nothing) and the next command gets a fresh one.
// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT while it runs end the command, and
// then the run with the Ctrl-Break stop.
#pragma once

#include <sched.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memfiles.h"

namespace dos {

// What a look at a file tells of it: the same file, of the same size,
// neither written nor renamed since, looks the same.
struct FileLook {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  static FileLook Of(const struct stat& st) {
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  }
  bool operator==(const FileLook&) const = default;
};

// What a listing's answer brings back of the extraction that follows it:
// the members the run said it would ask for (ExpectMembers), extracted at
// once from the archive the listing read, and what their extraction said.
struct AheadMember {
  std::string name;     // as the run asked for it
  std::string failure;  // why its extraction failed; empty: it did not
  std::string said;     // what it said on standard error (its notes)
  bool held = false;    // it came out, holding `bytes`
  std::string bytes;
};
struct AheadAnswer {
  std::string program;  // the archiver, by its bare name, that extracts them
  FileLook archive;     // as the listing found it when it opened it
  std::vector<AheadMember> members;
};

struct WorkerRoute {
  // Whether `cmdtext` is a command line that COMMAND.COM can take apart.
  // `output` receives the DOS name of the file its output is sent to (""
  // for none or NUL), `redirected` whether it is sent anywhere (NUL too).
  bool (*takes)(std::string_view cmdtext, std::string& output,
                bool& redirected);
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
  // After `run`: when the command was a listing by one of our archivers
  // that the bare name finds as well, the members `names` of its archive,
  // extracted as that archiver's extraction of them would. `answer.members`
  // is left empty otherwise.
  void (*ahead)(const std::vector<std::string>& names, AheadAnswer& answer);
  // Whether `cmdtext` asks one of our archivers by its bare name to extract
  // one member, with its output sent to NUL: `program` receives the
  // archiver's name, `archive` the archive's host path and `member` the
  // member. Runs in the program, without a look at anything.
  bool (*extraction)(std::string_view cmdtext, std::string& program,
                     std::string& archive, std::string& member);
};

// What the run learns of a command beyond DosError.
struct CommandOutcome {
  bool overran = false;   // ended for running longer than the time limit
  bool declined = false;  // the worker found a program not our own
  std::string failure;    // why the command failed; empty: it did not
};

// What the last command's answer brought back ahead, taken (for the
// command that follows it only).
AheadAnswer TakeAhead();
// Keeps `answer` for the command that follows.
void KeepAhead(AheadAnswer answer);
// The members the run expects to ask for after a listing (ExpectMembers).
const std::vector<std::string>& ExpectedMembers();
// Answers `cmdtext` from `ahead` when it is the extraction the listing
// brought back and its archive is still the file the listing read: the
// member is then held in memory in the current directory, `outcome` tells
// what the extraction said, and true is returned.
bool AnswerAhead(const WorkerRoute& route, AheadAnswer& ahead,
                 std::string_view cmdtext, CommandOutcome& outcome);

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
