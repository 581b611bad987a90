// The command line: the Linux options first (TakeOptions), then the DOS
// switches /N /T /G /A /F (each with "-" to turn it off), /P with the file
// list's path and name, /? for the help screen, and the file mask. Nothing
// here prints on standard output except the help screen and the version.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "platform/dos.h"
#include "runtime/text.h"

namespace DizCFG {

namespace {

// The help screen, then `more` (the options of --help), each line ended by
// CR LF.
[[noreturn]] void WriteHelpScr(std::span<const std::string_view> more =
                                   std::span<const std::string_view>()) {
  static constexpr std::string_view kHelp[] = {
      "TULVEK v0.9 - description importer for FILES.BBS",
      "A program to extract FIL_ID.DIZ files from archives,",
      "and add them with their IDdescription to FILES.BBS.",
      "",
      "informations!!!!",
      "Syntax : TULVEK files [switches]",
      "/N[-] = Ignore [dont ignore] files already in FILES.BBS",
      "/T[-] = Touch [dont touch] the archives",
      "/G[-] = Remove [dont remove] GFX chars",
      "/A[-] = Add [dont add] arcinfo to description",
      "/F[-] = Add to top [append] descriptions",
      "/Pxxx = Path and name of FILES.BBS",
      "Example : TULVEK *.ZIP /t-",
      "          search in *.ZIP and dont tuch their timestamp",
      "If no parameter is given, TULVEK searches in all files",
      "for descriptions using the values in TULVEK.CFG !!!! ",
  };
  for (std::string_view l : kHelp) rt::WriteLn(rt::Output, l);
  for (std::string_view l : more) rt::WriteLn(rt::Output, l);
  // Written out with checks on: a lost screen is no success.
  rt::Close(rt::Output);
  rt::Halt(0);
}

void ToStderr(const std::string& text) {
  rt::FlushAll();
  // A note standard error does not take changes nothing in the run.
  (void)dos::Write(2, text.data(), text.size());
}

constexpr std::string_view kUsageLine =
    "Usage: tulvek [--config=FILE] [--area=DIR]... [--board] [-q|--quiet] "
    "[--summary[=changes]] [--help] [--version] [--] [mask] [/N[-]] [/T[-]] "
    "[/G[-]] [/A[-]] [/F[-]] [/Pxxx] [/?]\n";

[[noreturn]] void Usage(const std::string& what) {
  ToStderr("tulvek: " + what + "\n" + std::string(kUsageLine));
  rt::Halt(kUsageExit);
}

// --help: the help screen of /?, then the options of this platform.
[[noreturn]] void WriteHelpAndOptions() {
  static constexpr std::string_view kOptions[] = {
      "",
      "Options, before the mask and the switches:",
      "  --config=FILE  read FILE in place of TULVEK.CFG (also --config FILE)",
      "  --area=DIR     run in the file area DIR (also --area DIR);",
      "                 repeatable: each area in turn, with the last --config",
      "                 before it",
      "  --board        run every AREA of the configuration file in turn, each",
      "                 with the lines before the first AREA and its own",
      "                 section",
      "  -q, --quiet    nothing on standard output; notes and errors stay on",
      "                 standard error",
      "  --summary      one line per area on standard error: its counts",
      "  --prune[=all|show]  take out the entries of files gone from the area",
      "                 (also PRUNE); =all even more than half, =show only",
      "                 says them; --no-prune turns it off",
      "  --dry-run      say what would change, with the counts; write nothing",
      "  --changed      pass over the archives unchanged since their entries",
      "                 were written (ONLYCHANGED); --no-changed: do not",
      "  --dupes[=noentry]  note archives of the same content as another, in",
      "                 this area or any the state holds (DUPES); with",
      "                 noentry one found later gets no entry; --no-dupes: do",
      "                 not",
      "  --state=FILE   the state database of --changed and --dupes",
      "                 (STATEFILE; also --state FILE)",
      "  --summary=changes  the line only for an area where something",
      "                 was added, replaced, written without description or",
      "                 failed, or that stopped",
      "  --help         this screen",
      "  --version      the version",
      "  --             the end of the options: what follows is the mask and",
      "                 the switches",
      "",
      "RAR, 7-Zip and PAK archives are checked when TULVEK.CFG says so,",
      "one type a line: ALSOCHECK = RAR, ALSOCHECK = 7Z, ALSOCHECK = PAK",
  };
  WriteHelpScr(kOptions);
}

// Whether the DOS arguments ask for the help screen, as ReadParameter
// reads them.
bool AsksHelp(const std::vector<char*>& args) {
  for (const char* a : args)
    if (a[0] == '/' && a[1] == '?') return true;
  return false;
}

// A path named in the starting directory, so that an area's run, which
// starts in the area, finds the same file.
std::string FromStart(const std::string& path) {
  bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                    (path.size() >= 2 && path[1] == ':'));
  return absolute ? path : dos::GetDir() + "/" + path;
}

// The file named by --config has to open, so that a mistyped name does not
// pass unnoticed as the built-in defaults.
void CheckCfgFile(const std::string& file) {
  if (file.empty()) return;
  int code;
  {
    rt::ChecksOff off;
    rt::Text f;
    rt::Assign(f, file);
    rt::Reset(f);
    code = rt::IOResult();
    if (code == 0) rt::Close(f);
    rt::IOResult();
  }
  if (code == 0) return;
  std::string why = code == dos::kFileNotFound   ? "no such file"
                    : code == dos::kPathNotFound ? "no such directory"
                    : code == dos::kAccessDenied ? "access denied"
                                                 : "error " + rt::Num(code);
  ToStderr("tulvek: cannot open the configuration file " + file + " (" + why +
           ")\n");
  rt::Halt(kNoConfigExit);
}

// On this platform the shell expands an unquoted mask before the program
// sees it; only the last name would be processed. Said once a run: every
// area reads the same command line.
void WarnExpandedMask(int masks) {
  std::string msg =
      "tulvek: warning: " + rt::Num(masks) +
      " file masks given; only the last one, " + std::string(FindArc.view()) +
      ", is used. The shell probably expanded the mask: quote it, as in "
      "tulvek '*.ZIP'\n";
  if (dos::FirstInRun(msg)) {
    rt::FlushAll();
    (void)dos::Write(2, msg.data(), msg.size());  // a lost note changes nothing
  }
}

}  // namespace

std::vector<Area> Areas;
bool Board = false;
bool SummaryChanges = false;

namespace {

// --board: the AREA lines of the configuration file are the areas, each
// read with its own section.
void BoardFromConfig() {
  std::string file = CfgFile.empty() ? dos::ConfigDirectory() + "/TULVEK.CFG"
                                     : FromStart(CfgFile);
  CheckCfgFile(file);
  std::vector<std::string> dirs = BoardAreas(file);
  if (dirs.empty()) {
    ToStderr("tulvek: --board: " + file + " has no AREA line\n");
    rt::Halt(kUsageExit);
  }
  for (std::size_t i = 0; i < dirs.size(); ++i)
    Areas.push_back({dirs[i], file, int(i)});
}

}  // namespace

std::vector<char*> TakeOptions(int argc, char** argv) {
  std::vector<char*> rest;
  bool help = false, quiet = false, ended = false;
  bool config_after_area = false;
  StartDir = dos::GetDir();
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The value of "--config FILE" and "--area DIR".
    auto value = [&]() -> std::string_view {
      return i + 1 < argc && argv[i + 1][0] != '\0' ? argv[++i] : "";
    };
    if (ended || arg.substr(0, 1) != "-") {
      rest.push_back(argv[i]);
    } else if (arg == "--") {
      ended = true;
    } else if (arg == "-q" || arg == "--quiet") {
      quiet = true;
    } else if (arg.substr(0, 2) != "--") {
      // The DOS command line takes it as the mask, as before; a sysop who
      // meant a switch learns why it did nothing.
      if (arg.size() > 1)
        dos::Warn(arg,
                  "not an option: DOS switches begin with / (as /N or /?); "
                  "taken as the file mask");
      rest.push_back(argv[i]);
    } else if (arg == "--version") {
      // Nothing but the version and an LF, as scripts read it.
      rt::Write(rt::Output, "tulvek 0.9\n");
      // Written out with checks on: a lost screen is no success.
      rt::Close(rt::Output);
      rt::Halt(0);
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "--summary") {
      AreaSummary = true;
      SummaryChanges = false;
    } else if (arg == "--prune" || arg == "--prune=all" ||
               arg == "--prune=show" || arg == "--no-prune") {
      PruneGiven = true;
      PruneAsked = arg == "--prune"        ? PruneMode::On
                   : arg == "--prune=all"  ? PruneMode::All
                   : arg == "--prune=show" ? PruneMode::Show
                                           : PruneMode::Off;
    } else if (arg == "--dry-run") {
      // What would change is said with the area's line of counts.
      DryRun = true;
      AreaSummary = true;
    } else if (arg == "--changed" || arg == "--no-changed") {
      ChangedOption = arg == "--changed" ? 1 : 0;
    } else if (arg == "--dupes" || arg == "--no-dupes") {
      DupesOption = arg == "--dupes" ? 1 : 0;
    } else if (arg.substr(0, 8) == "--dupes=") {
      if (arg.substr(8) != "noentry")
        Usage("--dupes takes noentry or nothing, not " +
              std::string(arg.substr(8)));
      DupesOption = 2;
    } else if (arg.substr(0, 8) == "--state=" || arg == "--state") {
      std::string_view file = arg == "--state" ? value() : arg.substr(8);
      if (file.empty()) Usage("--state needs a file name");
      StateOption = FromStart(std::string(file));
    } else if (arg == "--summary=changes") {
      AreaSummary = SummaryChanges = true;
    } else if (arg == "--board") {
      Board = true;
    } else if (arg.substr(0, 9) == "--config=" || arg == "--config") {
      std::string_view file = arg == "--config" ? value() : arg.substr(9);
      if (file.empty()) Usage("--config needs a file name");
      CfgFile = file;
      config_after_area = !Areas.empty();
    } else if (arg.substr(0, 7) == "--area=" || arg == "--area") {
      std::string_view dir = arg == "--area" ? value() : arg.substr(7);
      if (dir.empty()) Usage("--area needs a directory");
      Areas.push_back({std::string(dir), CfgFile});
      config_after_area = false;
    } else {
      Usage("unknown option " + std::string(arg));
    }
  }
  if (Board && !Areas.empty())
    Usage(
        "--board runs the AREA lines of the configuration file: give it "
        "without --area");
  if (config_after_area)
    Usage("--config after the last --area is for no area: give it before");
  if (help) WriteHelpAndOptions();
  // The help screen of /? is shown once, where the run started.
  if (AsksHelp(rest)) {
    Areas.clear();
  } else if (Board) {
    BoardFromConfig();
  } else if (Areas.empty()) {
    CheckCfgFile(CfgFile);
  } else {
    for (Area& a : Areas) {
      if (a.cfg.empty()) continue;
      a.cfg = FromStart(a.cfg);
      CheckCfgFile(a.cfg);
    }
  }
  // /? prints its screen whatever else is asked.
  if (quiet && !AsksHelp(rest)) {
    if (int rc = dos::SilenceOutput(); rc != 0)
      dos::WarnOf("--quiet", "cannot open /dev/null: error " + rt::Num(rc));
  }
  return rest;
}

bool AreaSummary = false;
bool MaskGiven = false;
bool PruneGiven = false;
PruneMode PruneAsked = PruneMode::Off;
bool DryRun = false;

void ApplyOptions() {
  // --prune alone turns pruning on and keeps the ALL or SHOW of TULVEK.CFG.
  if (PruneGiven && !(PruneAsked == PruneMode::On && Prune != PruneMode::Off))
    Prune = PruneAsked;
}

void ReadParameter(int argc, char** argv) {
  int masks = 0;
  const char* nameless = nullptr;  // the last /P, when it gave no name
  for (int i = 0; i < argc; ++i) {
    rt::Str<127> arg = argv[i];
    if (!arg.empty() && arg[0] == '/') {
      char letter = arg.size() >= 2 ? rt::UpCase(arg[1]) : '\0';
      bool value = !(arg.size() >= 3 && arg[2] == '-');
      switch (letter) {
        case 'A':
          AddArcInfo = value;
          break;
        case 'T':
          Touchfile = value;
          break;
        case 'N':
          Onlynewer = value;
          break;
        case 'G':
          DELGfx = value;
          break;
        case 'F':
          AddToTop = value;
          break;
        case '?':
          WriteHelpScr();
        case 'P': {
          // Kept whole: a host path.
          std::string_view text = std::string_view(argv[i]).substr(2);
          std::string dir, name;
          DizFiles::CutPath(text, dir, name);
          Fbbspath = dir;
          Fbbsname = name;
          nameless = name.empty() ? argv[i] : nullptr;
          break;
        }
        default:
          break;
      }
    } else {
      FindArc = arg;
      MaskGiven = true;
      ++masks;
    }
  }
  if (masks > 1) WarnExpandedMask(masks);
  // A list without a name cannot be written: said before anything is done.
  if (nameless) {
    rt::FlushAll();
    dos::Note(nameless,
              "no file list name after the path; give it as in "
              "/PC:\\BBS\\FILES.BBS");
    rt::Halt(kUsageExit);
  }
}

}  // namespace DizCFG
