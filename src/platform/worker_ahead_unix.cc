// The extraction answered ahead. A listing run in the archiver worker brings
// back with it the members the run expects to ask for next (its description
// files), extracted from the archive the listing read. The extraction
// command that follows is then answered here, in the program: no second
// command, no second reading of the archive. It is answered so only when it
// is that extraction, by the archiver the listing found under its bare name,
// and one look at the archive finds the file the listing read; anything
// else goes to the worker as every command does.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/memfiles.h"
#include "platform/worker_client.h"

namespace dos {
namespace {

std::vector<std::string> g_expected;
AheadAnswer g_ahead;

// Whether the file at `host` is still the archive the listing read.
bool StillListed(const std::string& host, const AheadAnswer& a) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && FileLook::Of(st) == a.archive;
}

}  // namespace

void ExpectMembers(const std::vector<std::string>& names) {
  if (names != g_expected) g_expected = names;
}

const std::vector<std::string>& ExpectedMembers() { return g_expected; }

AheadAnswer TakeAhead() {
  AheadAnswer a = std::move(g_ahead);
  g_ahead = AheadAnswer();
  return a;
}

void KeepAhead(AheadAnswer answer) { g_ahead = std::move(answer); }

bool AnswerAhead(const WorkerRoute& route, AheadAnswer& ahead,
                 std::string_view cmdtext, CommandOutcome& outcome) {
  if (ahead.members.empty() || !route.extraction) return false;
  std::string program, archive, member;
  if (!route.extraction(cmdtext, program, archive, member) ||
      program != ahead.program)
    return false;
  AheadMember* m = nullptr;
  for (AheadMember& a : ahead.members)
    if (a.name == member) m = &a;
  if (!m || !StillListed(archive, ahead)) return false;
  outcome = CommandOutcome();
  outcome.failure = m->failure;
  if (!m->said.empty()) PassNotes(m->said);
  // In the current directory, as the worker's member is (platform/memfiles.h).
  if (m->held)
    memfiles::Keep(m->name, 0, 0, ".",
                   std::make_shared<std::string>(std::move(m->bytes)));
  return true;
}

}  // namespace dos
