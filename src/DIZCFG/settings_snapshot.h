// For tests and fuzz targets: the settings taken as they stand and put back
// later, so that each case starts from the built-in defaults.
#pragma once

#include <array>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"

namespace DizCFG {

struct SettingsSnapshot {
  rt::Str<255> fbbsname = Fbbsname, nodiz = Nodiz, dlc = DLCstring;
  rt::Whole log = DizFiles::logname, fbbspath = Fbbspath, workpath = Workpath,
            arcpath = Arcpath;
  uint8_t ndesc = NumOfDescfiles, nbad = NumOfBad;
  std::array<rt::Str<12>, 5> desc{DescFiles[0], DescFiles[1], DescFiles[2],
                                  DescFiles[3], DescFiles[4]};
  std::array<rt::Str<12>, 5> bad{BadFiles[0], BadFiles[1], BadFiles[2],
                                 BadFiles[3], BadFiles[4]};
  bool flags[17] = {Onlynewer, AddArcInfo, Touchfile, DELGfx,  AddToTop, ARJ,
                    ZIP,       LZH,        ARC,       ZOO,     RAR,      SEVENZ,
                    PAK,       AlsoRAR,    Also7Z,    AlsoPAK, LongNames};
  uint8_t first = FirstCol, next = NextCols, len = lineLength, lines = Maxlines;
  uint16_t idays = Idays;
  rt::Str<4> pre = PreDesc;
  rt::Str<12> mask = FindArc;
  dos::Charset charset = DizCharset;
  PruneMode prune = Prune;
  std::string com = compath;

  void Restore() const {
    Fbbsname = fbbsname;
    Nodiz = nodiz;
    DLCstring = dlc;
    DizFiles::logname = log;
    Fbbspath = fbbspath;
    Workpath = workpath;
    Arcpath = arcpath;
    NumOfDescfiles = ndesc;
    NumOfBad = nbad;
    for (int i = 0; i < 5; ++i) {
      DescFiles[i] = desc[i];
      BadFiles[i] = bad[i];
    }
    bool* f[17] = {&Onlynewer, &AddArcInfo, &Touchfile, &DELGfx,  &AddToTop,
                   &ARJ,       &ZIP,        &LZH,       &ARC,     &ZOO,
                   &RAR,       &SEVENZ,     &PAK,       &AlsoRAR, &Also7Z,
                   &AlsoPAK,   &LongNames};
    for (int i = 0; i < 17; ++i) *f[i] = flags[i];
    FirstCol = first;
    NextCols = next;
    lineLength = len;
    Maxlines = lines;
    Idays = idays;
    PreDesc = pre;
    FindArc = mask;
    DizCharset = charset;
    Prune = prune;
    compath = com;
  }
};

}  // namespace DizCFG
