// The command line: the switches /N /T /G /A /F (each with "-" to turn it
// off), /P with the file list's path and name, /? for the help screen, and
// the file mask. Nothing here prints except the help screen.
#include <string>
#include <string_view>
#include <vector>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"
#include "platform/dos.h"
#include "runtime/text.h"

namespace DizCFG {

namespace {

// The help screen; --help adds what the screen of /? does not tell: the
// Linux options and the opt-in archive types.
[[noreturn]] void WriteHelpScr(bool linux_options = false) {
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
  if (linux_options) {
    static constexpr std::string_view kMore[] = {
        "",
        "Linux options, before the rest: --config=FILE --version --help",
        "RAR, 7-Zip and PAK archives are checked when TULVEK.CFG says so,",
        "one type a line: ALSOCHECK = RAR, ALSOCHECK = 7Z, ALSOCHECK = PAK",
    };
    for (std::string_view l : kMore) rt::WriteLn(rt::Output, l);
  }
  // Written out with checks on: a lost screen is no success.
  rt::Close(rt::Output);
  rt::Halt(0);
}

void ToStderr(const std::string& text) {
  rt::FlushAll();
  dos::Write(2, text.data(), text.size());
}

[[noreturn]] void Usage(std::string_view bad) {
  ToStderr("tulvek: unknown option " + std::string(bad) +
           "\nUsage: tulvek [--config=FILE] [--help] [--version] [mask] "
           "[/N[-]] [/T[-]] [/G[-]] [/A[-]] [/F[-]] [/Pxxx] [/?]\n");
  rt::Halt(kUsageExit);
}

// The file named by --config has to open, so that a mistyped name does not
// pass unnoticed as the built-in defaults.
void CheckCfgFile() {
  if (CfgFile.empty()) return;
  int code;
  {
    rt::ChecksOff off;
    rt::Text f;
    rt::Assign(f, CfgFile);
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
  ToStderr("tulvek: cannot open the configuration file " + CfgFile + " (" +
           why + ")\n");
  rt::Halt(kNoConfigExit);
}

// On this platform the shell expands an unquoted mask before the program
// sees it; only the last name would be processed.
void WarnExpandedMask(int masks) {
  std::string msg =
      "tulvek: warning: " + rt::Num(masks) +
      " file masks given; only the last one, " + std::string(FindArc.view()) +
      ", is used. The shell probably expanded the mask: quote it, as in "
      "tulvek '*.ZIP'\n";
  dos::Write(2, msg.data(), msg.size());
}

}  // namespace

std::vector<char*> TakeOptions(int argc, char** argv) {
  std::vector<char*> rest;
  bool help = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, 2) != "--") {
      rest.push_back(argv[i]);
    } else if (arg == "--version") {
      // Nothing but the version and an LF, as scripts read it.
      rt::Write(rt::Output, "tulvek 0.9\n");
      // Written out with checks on: a lost screen is no success.
      rt::Close(rt::Output);
      rt::Halt(0);
    } else if (arg == "--help") {
      help = true;
    } else if (arg.substr(0, 9) == "--config=" && arg.size() > 9) {
      CfgFile = arg.substr(9);
    } else if (arg == "--config" && i + 1 < argc && argv[i + 1][0] != '\0') {
      CfgFile = argv[++i];
    } else {
      Usage(arg);
    }
  }
  if (help) WriteHelpScr(true);
  CheckCfgFile();
  return rest;
}

void ReadParameter(int argc, char** argv) {
  int masks = 0;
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
          // Held whole: a host path.
          std::string_view text = std::string_view(argv[i]).substr(2);
          std::string dir, name;
          DizFiles::CutPath(text, dir, name);
          Fbbspath = dir;
          Fbbsname = name;
          break;
        }
        default:
          break;
      }
    } else {
      FindArc = arg;
      ++masks;
    }
  }
  if (masks > 1) WarnExpandedMask(masks);
}

}  // namespace DizCFG
