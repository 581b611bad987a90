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

int64_t Ns(const struct timespec& t) {
  return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

// Whether the file at `host` is still the archive the listing read: the
// same file, of the same size, neither written nor renamed since.
bool StillListed(const std::string& host, const AheadAnswer& a) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && uint64_t(st.st_dev) == a.dev &&
         uint64_t(st.st_ino) == a.ino && uint64_t(st.st_size) == a.size &&
         Ns(st.st_mtim) == a.mtime_ns && Ns(st.st_ctim) == a.ctime_ns;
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
