// The program's fixed texts that tests on several floors compare with: the
// banner, the help screen of /?, the usage line of a wrong call, and the
// error exit's line.
#pragma once

#include <string>

namespace testsupport {

inline const std::string kBar(31, '\xC4');
inline const std::string kBanner = "\xD6" + kBar +
                                   "\xB7\r\n"
                                   "\r\n"
                                   "\xBA  TULVEK v0.9  DIZ importer    \xBA\r\n"
                                   "\xBA  keeps FILES.BBS up to date   \xBA\r\n"
                                   "\xD3" +
                                   kBar +
                                   "\xBD\r\n"
                                   "\r\n"
                                   "Press ESC to abort!!!!\r\n";

inline const std::string kHelp =
    "TULVEK v0.9 - description importer for FILES.BBS\r\n"
    "A program to extract FIL_ID.DIZ files from archives,\r\n"
    "and add them with their IDdescription to FILES.BBS.\r\n"
    "\r\n"
    "informations!!!!\r\n"
    "Syntax : TULVEK files [switches]\r\n"
    "/N[-] = Ignore [dont ignore] files already in FILES.BBS\r\n"
    "/T[-] = Touch [dont touch] the archives\r\n"
    "/G[-] = Remove [dont remove] GFX chars\r\n"
    "/A[-] = Add [dont add] arcinfo to description\r\n"
    "/F[-] = Add to top [append] descriptions\r\n"
    "/Pxxx = Path and name of FILES.BBS\r\n"
    "Example : TULVEK *.ZIP /t-\r\n"
    "          search in *.ZIP and dont tuch their timestamp\r\n"
    "If no parameter is given, TULVEK searches in all files\r\n"
    "for descriptions using the values in TULVEK.CFG !!!! \r\n";

inline const std::string kUsage =
    "Usage: tulvek [--config=FILE] [--area=DIR]... [--board] [-q|--quiet] "
    "[--summary[=changes]] [--help] [--version] [--] [mask] [/N[-]] [/T[-]] "
    "[/G[-]] [/A[-]] [/F[-]] [/Pxxx] [/?]\n";

// The line of the error exit, before its runtime error.
inline const std::string kErrorExit =
    "I have problems to handle a file.. please check path and filenames!!!\r\n";

}  // namespace testsupport
