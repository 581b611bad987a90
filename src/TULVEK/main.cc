// The program entry: module start-up, the clock, the banner, the settings,
// the day numbers of the age filter, the run summary, and the batch walk.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "KEYBX/keybx.h"
#include "TULVEK/listimage.h"
#include "TULVEK/tulvek.h"
#include "platform/dos.h"
#include "runtime/text.h"

namespace Tulvek {

uint16_t Hour, Min, Sec, Sec100, Year, Mon, Day, DayoW;
int32_t aday, gday;

int32_t DayNumber(uint16_t year, uint16_t month, uint16_t day) {
  uint16_t n = uint16_t((year - 1900) * 365 + month * 30 + day);
  return int32_t(n);
}

void Write_switch(bool sw) { rt::Write(rt::Output, sw ? "[x]" : "[ ]"); }

namespace {

using rt::Output;

// One credit row: a double bar at each end, 31 characters between them.
std::string Credit(std::string_view text) {
  std::string row = "\xBA";
  row += text;
  row.resize(1 + 31, ' ');
  return row + "\xBA";
}

constexpr std::string_view kCredit1 = "  TULVEK v0.9  DIZ importer";
constexpr std::string_view kCredit2 = "  keeps FILES.BBS up to date";
static_assert(kCredit1.size() <= 31 && kCredit2.size() <= 31);

void Banner() {
  const std::string bar(31, '\xC4');
  rt::WriteLn(Output, "\xD6" + bar + "\xB7");
  rt::WriteLn(Output);  // the second row of the box is empty
  rt::WriteLn(Output, Credit(kCredit1));
  rt::WriteLn(Output, Credit(kCredit2));
  rt::WriteLn(Output, "\xD3" + bar + "\xBD");
  rt::WriteLn(Output);
  rt::WriteLn(Output, "Press ESC to abort!!!!");
}

// A heading with the break before it, LF then CR.
void Heading(std::string_view h) {
  rt::Write(Output, "\n\r");
  rt::WriteLn(Output, h);
}

void Summary() {
  using namespace DizCFG;
  using rt::Num;
  Heading("FILES&PATH:");
  if (!Workpath.empty()) rt::WriteLn(Output, "Workpath = " + Workpath.str());
  if (!Arcpath.empty()) rt::WriteLn(Output, "Archiver path = " + Arcpath.str());
  if (!Fbbspath.empty())
    rt::WriteLn(Output, "FILES.BBS path = " + Fbbspath.str());
  rt::Write(Output, "FILES.BBS name = " + Fbbsname.str());
  rt::WriteLn(Output, "   LogFile = " + DizFiles::logname.str());

  Heading("ALLIGNEMENT:");
  rt::WriteLn(Output, "Line length = " + Num(lineLength) + "  Max Lines = " +
                          Num(Maxlines) + "  First Col = " + Num(FirstCol) +
                          "  Next Cols = " + Num(NextCols));

  Heading("SWITCHES:");
  rt::Write(Output, "OnlyNewFiles");
  Write_switch(Onlynewer);
  rt::Write(Output, " TouchFiles");
  Write_switch(Touchfile);
  rt::Write(Output, " AddToTop");
  Write_switch(AddToTop);
  rt::Write(Output, " AddArcInfo");
  Write_switch(AddArcInfo);
  rt::Write(Output, " DelGfxChars");
  Write_switch(DELGfx);

  // The first break ends the switches row.
  rt::Write(Output, "\n\r");
  Heading("OTHER:");
  rt::WriteLn(Output, "Pre desc. char = " + PreDesc.str() +
                          " Download counter = " + DLCstring.str() +
                          "  Matching files = " + FindArc.str());
  // The opt-in types in force, in the order they are tested; without any
  // the summary is as it always was.
  std::string also;
  for (auto [name, added, on] :
       {std::tuple{"RAR", AlsoRAR, RAR}, std::tuple{"7Z", Also7Z, SEVENZ},
        std::tuple{"PAK", AlsoPAK, PAK}})
    if (added && on) also += std::string(also.empty() ? "" : " ") + name;
  if (!also.empty()) rt::WriteLn(Output, "Also checking = " + also);
  if (Idays > 0)
    rt::WriteLn(Output, "Ignoring files older than " + Num(Idays) + " days!");
  rt::WriteLn(Output);
}

}  // namespace

namespace {

// The DOS command line, the same for every area.
std::vector<char*> g_args;

// One area, in the current directory: module start-up, the settings, the
// summary and the walk. Returns the exit code of its normal end.
int RunArea() {
  // Module start-up: DizFiles has nothing to prepare; the interpreter
  // lookup may end the run here; the keyboard last.
  DizCFG::Init();
  keybx::Init();

  dos::GetTime(Hour, Min, Sec, Sec100);
  dos::GetDate(Year, Mon, Day, DayoW);

  Banner();
  DizCFG::ReadCfg();
  DizCFG::ApplyOptions();
  DizCFG::ReadParameter(int(g_args.size()), g_args.data());

  aday = DayNumber(Year, Mon, Day);
  gday = aday - int32_t(DizCFG::Idays);

  Summary();
  Process();
  // The console's last lines written out, with error checks on: a run whose
  // output was lost does not end as a success.
  rt::Close(rt::Output);
  rt::FlushAll();
  // The walk completed, but not every archive could be read, or a board's
  // writer kept a replaced list open past the bound.
  return failedArchives > 0 || ListLinesMayBeLost() ? kSomeFailedExit : 0;
}

// In the child of one --area, which starts in the area's directory with
// every setting still at its built-in default.
int RunNamedArea(std::size_t index) {
  DizCFG::CfgFile = DizCFG::Areas[index].cfg;
  DizCFG::Section = DizCFG::Areas[index].section;
  return RunArea();
}

// In the child of an area that could not be entered: its summary line.
void NamedAreaNotEntered(std::size_t index, int code) {
  if (!DizCFG::AreaSummary) return;
  AreaNotEntered(DizCFG::Areas.size() > 1 ? "" : DizCFG::Areas[index].dir,
                 code);
}

}  // namespace

int Main(int argc, char** argv) {
  // The Linux options come first: --version and --help need no interpreter
  // and print no banner.
  g_args =
      DizCFG::TakeOptions(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
  if (DizCFG::Areas.empty()) return RunArea();

  std::vector<std::string> dirs;
  for (const DizCFG::Area& a : DizCFG::Areas) dirs.push_back(a.dir);
  return dos::RunAreas(dirs, RunNamedArea, NamedAreaNotEntered);
}

}  // namespace Tulvek
