// A sample configuration file: every kind of key, with comments, as the
// unit, start-up and whole-run tests read it.
#pragma once

namespace testsupport {

inline constexpr char kSampleCfg[] =
    "; settings for the file area on drive C\r\n"
    "% both \";\" and \"%\" begin a comment\r\n"
    "FILESBBSPATH = C:\\BBS\\FILES\r\n"
    "FILESBBSNAME = FILES.BBS\r\n"
    "WORKPATH     = D:\\TEMP\r\n"
    "ARCPATH      = C:\\ARCHIVE\r\n"
    "LOGFILE      = C:\\BBS\\IMPORT.LOG\r\n"
    "NOTFOUND     = No description available\r\n"
    "DLCOUNTER    = [00]\r\n"
    "FIRSTCOLLUMN = 14\r\n"
    "NEXTCOLLUMNS = 16\r\n"
    "MAXLINELENGTH = 78\r\n"
    "MAXLINES     = 15\r\n"
    "WRAPCHAR     = |\r\n"
    "IGNOREOLDER  = 30\r\n"
    "SEARCHFOR    = DESC.SDI\r\n"
    "SEARCHFOR    = README.DIZ\r\n"
    "DONTADOPT    = *.GIF\r\n"
    "DONTADOPT    = NEWFILES.*\r\n"
    "DONTCHECK    = ARC\r\n"
    "DONTCHECK    = ZOO\r\n"
    "ADDARCINFO\r\n"
    "TOUCHFILES\r\n"
    "ADDONLYNEW        ; skip archives that are already listed\r\n";

}  // namespace testsupport
