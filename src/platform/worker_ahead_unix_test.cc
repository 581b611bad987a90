#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"
#include "platform/memfiles.h"
#include "platform/worker_client.h"
#include "support/harness.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// The route's part that takes an extraction command apart, as the worker's
// does for "/C PKUNZIP -o ARCHIVE MEMBER >NUL".
bool Extraction(std::string_view cmdtext, std::string& program,
                std::string& archive, std::string& member) {
  constexpr std::string_view kLead = "/C PKUNZIP -o ";
  if (cmdtext.substr(0, kLead.size()) != kLead) return false;
  std::string_view rest = cmdtext.substr(kLead.size());
  std::size_t blank = rest.find(' ');
  std::size_t nul = rest.find(" >NUL");
  if (blank == std::string_view::npos || nul == std::string_view::npos ||
      nul + 5 != rest.size())
    return false;
  program = "PKUNZIP";
  archive = std::string(rest.substr(0, blank));
  member = std::string(rest.substr(blank + 1, nul - blank - 1));
  return true;
}

dos::AheadAnswer AheadFor(const std::string& archive) {
  struct stat st {};
  EXPECT_EQ(stat(archive.c_str(), &st), 0);
  dos::AheadAnswer a;
  a.program = "PKUNZIP";
  a.archive = dos::FileLook::Of(st);
  dos::AheadMember diz;
  diz.name = "FILE_ID.DIZ";
  diz.held = true;
  diz.bytes = "About A\r\n";
  dos::AheadMember sdi;
  sdi.name = "DESC.SDI";
  sdi.failure = "DESC.SDI is encrypted";
  a.members = {diz, sdi};
  return a;
}

// The extraction that follows a listing is answered from what the listing
// brought back only when it is that extraction and its archive is still
// the file the listing read; anything else goes to the worker.
TEST(AheadAnswer, OnlyTheExtractionOfTheListedArchiveIsAnswered) {
  TempDir d;
  const std::string zip = d / "A.ZIP";
  WriteFile(zip, "PK archive bytes");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(d.path().c_str()), 0);
  dos::WorkerRoute route{};
  route.extraction = Extraction;
  dos::AheadAnswer ahead = AheadFor(zip);
  const std::string cmd = "/C PKUNZIP -o " + zip + " FILE_ID.DIZ >NUL";

  dos::CommandOutcome out;
  memfiles::ForgetAll();
  ASSERT_TRUE(dos::AnswerAhead(route, ahead, cmd, out));
  EXPECT_EQ(out.failure, "");
  // Held in the current directory, as the worker's member is.
  int index = memfiles::Find("FILE_ID.DIZ");
  ASSERT_GE(index, 0);
  int fd = memfiles::Open(index);
  char buf[32];
  std::size_t got = 0;
  ASSERT_EQ(dos::Read(fd, buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "About A\r\n");
  EXPECT_EQ(dos::Close(fd), 0);

  // A member whose extraction failed fails the same way, holding nothing.
  memfiles::ForgetAll();
  ASSERT_TRUE(dos::AnswerAhead(route, ahead,
                               "/C PKUNZIP -o " + zip + " DESC.SDI >NUL", out));
  EXPECT_EQ(out.failure, "DESC.SDI is encrypted");
  EXPECT_LT(memfiles::Find("DESC.SDI"), 0);

  struct Case {
    const char* what;
    std::string cmd;
    dos::AheadAnswer ahead;
  } cases[] = {
      {"another member", "/C PKUNZIP -o " + zip + " README.TXT >NUL", ahead},
      {"no redirection to NUL", "/C PKUNZIP -o " + zip + " FILE_ID.DIZ", ahead},
      {"another archive",
       "/C PKUNZIP -o " + (d / "B.ZIP") + " FILE_ID.DIZ >NUL", ahead},
      {"nothing brought back", cmd, dos::AheadAnswer()},
  };
  cases[3].ahead.program = "PKUNZIP";
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(dos::AnswerAhead(route, c.ahead, c.cmd, out));
  }
  dos::AheadAnswer other = ahead;
  other.program = "ARJ";
  EXPECT_FALSE(dos::AnswerAhead(route, other, cmd, out)) << "another archiver";

  // The archive written or replaced since the listing read it.
  WriteFile(zip, "PK archive bytes, longer");
  EXPECT_FALSE(dos::AnswerAhead(route, ahead, cmd, out)) << "written";
  dos::AheadAnswer again = AheadFor(zip);
  WriteFile(d / "NEW.ZIP", "PK archive bytes, longer");
  ASSERT_EQ(rename((d / "NEW.ZIP").c_str(), zip.c_str()), 0);
  EXPECT_FALSE(dos::AnswerAhead(route, again, cmd, out)) << "replaced";
  memfiles::ForgetAll();
  ASSERT_EQ(chdir(here), 0);
}

}  // namespace
