// Reaching a file through a host path without following a symbolic link
// that someone else planted on the way (the platform's own; nothing above
// it calls this).
//
// A BBS that owns the file area can put a link where the list or the log
// stands, or where a directory of their path stands, while a run of
// another user (often root) is about to write there. A link is followed
// only when the user running the program or root owns it: nobody else can
// have made it. The path is taken component by component, each opened
// without following a link relative to the directory opened before it, so
// what is checked is what is then used.
#pragma once

#include <sys/stat.h>

#include <string>

namespace dos::links {

// Where a path leads: the directory holding the entry, open (O_PATH), its
// host path with no link left in it, and the entry's name there, which is
// no link (or names nothing).
struct Place {
  int dir = -1;
  std::string dirpath;
  std::string base;
  bool exists = false;
  bool refused = false;  // a link on the way was refused, with a note
  struct stat st {};     // the entry's, when it exists
  std::string path() const;
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place();
};

// Whether a link at the last component is followed (the list, the log) or
// is the entry itself (a file the program replaces, never writes through).
enum class Last { Follow, Keep };

// Follows `host` to its place. 0; 3 when a directory on the way is
// missing; 5 with a note on standard error naming the link and its owner
// when a link on the way belongs to a user other than the runner and root
// (or there are too many links); another DOS code when a component cannot
// be opened.
int Reach(const std::string& host, Last last, Place& p);

// A file with more than one hard link is refused (5, with a note) when its
// owner is neither the runner nor the owner of the directory it was
// reached in: someone else linked it there.
int CheckHardLinks(const Place& p, const struct stat& st);

// `dir` and `name` as one host path.
std::string JoinPath(const std::string& dir, const std::string& name);

// A refusal: the note "tulvek: NAME: what" (dos::Note), recorded as the
// run's last failure (access denied) with its note said.
void Refuse(const std::string& name, const std::string& what);

}  // namespace dos::links
