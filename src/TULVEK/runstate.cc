// The walk's use of the state: see runstate.h.
#include "TULVEK/runstate.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "TULVEK/nameindex.h"
#include "TULVEK/runpaths.h"
#include "TULVEK/tulvek.h"
#include "platform/state.h"
#include "platform/worker_client.h"
#include "runtime/text.h"

namespace Tulvek {

int duplicates = 0;
std::string lastDescription;

namespace {

dos::Hash128 settingsHash;
std::string area;  // the area's real path

// An archive met earlier in this walk.
struct Seen {
  std::string name;
  dos::Stamp stamp;
  dos::Hash128 content;
  int64_t known = 0;  // the order it was known in (see Known)
};
std::map<int64_t, std::vector<Seen>> seen;  // by size
int64_t walkIndex = 0;
// The hash of the archive being handled, once taken.
dos::Hash128 handledHash;

// Archives first met in this walk are known after every recorded one, in
// the walk's order.
constexpr int64_t kThisWalk = std::numeric_limits<int64_t>::max() / 2;

dos::Stamp StampOf(const dos::SearchRec& sr) {
  return {sr.HostSize, sr.HostMtimeNs, sr.HostIno};
}

// The settings that shape an entry.
dos::Hash128 SettingsHash() {
  using namespace DizCFG;
  std::string s;
  auto add = [&s](std::string_view v) {
    s += std::to_string(v.size()) + ":" + std::string(v) + ";";
  };
  add(std::to_string(FirstCol));
  add(std::to_string(NextCols));
  add(PreDesc.view());
  add(std::to_string(Maxlines));
  add(std::to_string(lineLength));
  add(DLCstring.view());
  add(Nodiz.view());
  add(std::to_string(int(DizCharset)));
  add(AddArcInfo ? "A" : "-");
  add(DELGfx ? "G" : "-");
  return dos::HashText(s);
}

bool Dupes() { return DizCFG::FindDupes != DizCFG::Dupes::Off; }

// When a recorded archive was known: its record's first time, while the
// record is of the file there now (the same size and inode).
int64_t Known(const dos::StateRecord* r, const dos::Stamp& now) {
  if (r && r->stamp.size == now.size && r->stamp.ino == now.ino)
    return r->first_seen;
  return kThisWalk + walkIndex;
}

// An archive of the walk, as it is recorded (`stamp`, /T's included).
void Remember(const dos::SearchRec& sr, const dos::Stamp& stamp,
              const dos::Hash128& content) {
  if (!Dupes()) return;
  const dos::StateRecord* r = dos::StateOf(sr.Name);
  Seen s{sr.Name, stamp, content, Known(r, StampOf(sr))};
  if (!s.content.taken && r && r->stamp == stamp && r->content.taken)
    s.content = r->content;
  seen[s.stamp.size].push_back(std::move(s));
  ++walkIndex;
}

// One archive that may hold the same bytes.
struct Candidate {
  std::string shown;  // how the note names it
  std::string path;   // where it is read
  int64_t known = 0;
  dos::Hash128 content;
  Seen* walked = nullptr;  // met earlier in this walk
  // Its record, when the hash taken should be written to it.
  std::string rec_area, rec_name;
  dos::Stamp stamp;
};

// --dupes: the archives of the area that the list names more than once,
// of which only the first entry is ever updated, each noted.
void NoteNamedTwice() {
  std::map<std::string, int> names;
  {
    rt::ChecksOff off;
    rt::Text f;
    rt::Assign(f, ListName());
    f.list = true;
    rt::Reset(f);
    if (rt::IOResult() != 0) return;
    std::string line;
    while (!rt::Eof(f) && rt::PendingIO() == 0) {
      rt::ReadLn(f, line, 255);
      std::size_t n = 0;
      while (n < line.size() && IsNameChar(line[n])) ++n;
      if (n > 0 && n <= 12) ++names[rt::UpperCase(line.substr(0, n))];
    }
    rt::Close(f);
    (void)rt::IOResult();  // a list that reads short is the walk's to meet
  }
  for (const auto& [name, count] : names)
    if (count > 1 && name.find('.') != std::string::npos &&
        DizFiles::FileExists(name))
      dos::Note(name, "named " + std::to_string(count) +
                          " times in the list; only the first entry is "
                          "updated");
}

}  // namespace

void StateStart() {
  duplicates = 0;
  lastDescription.clear();
  seen.clear();
  walkIndex = 0;
  if (!DizCFG::OnlyChanged && !Dupes()) return;
  if (Dupes() && DizFiles::FileExists(ListName())) NoteNamedTwice();
  // The worker is forked before the database is opened, never after.
  dos::StartWorker();
  area = dos::GetDir();
  // A dry run reads the state and makes or changes nothing in it.
  if (!dos::OpenState(dos::StatePath(DizCFG::StateFile.view()), area,
                      DizCFG::DryRun))
    return;
  for (const std::string& f : dos::StateFiles()) dos::KeepOut(f);
  settingsHash = SettingsHash();
}

bool PassOverUnchanged(const dos::SearchRec& sr) {
  if (!DizCFG::OnlyChanged || !dos::StateInUse()) return false;
  const dos::StateRecord* r = dos::StateOf(sr.Name);
  if (!r || r->written_ns == 0 || !(r->stamp == StampOf(sr)) ||
      !(r->settings == settingsHash))
    return false;
  if (!ListNames(sr.Name)) return false;
  Remember(sr, StampOf(sr), {});
  return true;
}

void StatePassedOver(const dos::SearchRec& sr) {
  Remember(sr, StampOf(sr), {});
}

bool DuplicateWithoutEntry(const dos::SearchRec& sr) {
  handledHash = {};
  if (!Dupes()) return false;
  const dos::Stamp own = StampOf(sr);
  const int64_t ownKnown = Known(dos::StateOf(sr.Name), own);

  std::vector<Candidate> cands;
  auto it = seen.find(own.size);
  if (it != seen.end()) {
    for (Seen& s : it->second) {
      Candidate c;
      c.shown = c.path = s.name;
      c.known = s.known;
      c.content = s.content;
      c.walked = &s;
      // Its record, when it has one of this stamp, takes the hash.
      c.rec_area = area;
      c.rec_name = s.name;
      c.stamp = s.stamp;
      cands.push_back(std::move(c));
    }
  }
  for (const dos::StateRecord& r : dos::StateOfSize(own.size)) {
    if (r.area == area) {
      if (r.name == sr.Name) continue;
      bool walked = false;
      if (it != seen.end())
        for (const Seen& s : it->second) walked = walked || s.name == r.name;
      if (walked) continue;
    }
    Candidate c;
    c.path = r.area == area ? r.name : r.area + "/" + r.name;
    c.shown = c.path;
    c.stamp = dos::StampOf(c.path);
    // Gone, or another file now: it is not known before this one.
    if (c.stamp.size != r.stamp.size || c.stamp.ino != r.stamp.ino) continue;
    c.known = r.first_seen;
    if (c.stamp == r.stamp) {
      c.content = r.content;
      c.rec_area = r.area;
      c.rec_name = r.name;
    }
    cands.push_back(std::move(c));
  }
  if (cands.empty()) return false;

  // Sizes meet: the hashes decide, the archive known first first.
  handledHash = dos::HashFile(sr.Name);
  if (!handledHash.taken) return false;
  std::sort(
      cands.begin(), cands.end(),
      [](const Candidate& a, const Candidate& b) { return a.known < b.known; });
  for (Candidate& c : cands) {
    if (c.known >= ownKnown) break;
    if (!c.content.taken) {
      c.content = dos::HashFile(c.path);
      if (c.walked) c.walked->content = c.content;
      if (!c.rec_name.empty())
        dos::QueueHash(c.rec_area, c.rec_name, c.stamp, c.content);
    }
    if (c.content == handledHash) {
      dos::Note(sr.Name, "same content as " + c.shown);
      ++duplicates;
      bool none = DizCFG::FindDupes == DizCFG::Dupes::NoEntry;
      if (none) {
        // Recorded without an entry: it is handled again, and noted again,
        // at every run.
        dos::StateRecord rec;
        rec.name = sr.Name;
        rec.stamp = own;
        rec.content = handledHash;
        dos::QueueState(rec, false);
        Remember(sr, own, handledHash);
      }
      return none;
    }
  }
  return false;
}

void StateHandled(const dos::SearchRec& sr) {
  const dos::Hash128 content = handledHash;
  handledHash = {};
  if (outcome == Outcome::Failed) return;
  dos::StateRecord rec;
  rec.name = sr.Name;
  rec.stamp = StampOf(sr);
  if (DizCFG::Touchfile) {
    // The stamp /T set, so that it does not make the archive changed.
    dos::Stamp now = dos::StampOf(sr.Name);
    if (now.size == rec.stamp.size && now.ino == rec.stamp.ino) rec.stamp = now;
  }
  rec.content = content;
  Remember(sr, rec.stamp, content);
  if (!dos::StateInUse()) return;
  rec.diz = dos::HashText(lastDescription);
  rec.settings = settingsHash;
  dos::QueueState(rec, true);
}

void StateCheckpoint() {
  if (!DizCFG::DryRun) dos::CommitState();
}

void StateEnd() {
  StateCheckpoint();
  dos::CloseState();
}

}  // namespace Tulvek
