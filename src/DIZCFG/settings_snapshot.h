// For tests and fuzz targets: the settings taken as they stand and put back
// later, so that each case starts from the built-in defaults.
#pragma once

#include <array>
#include <string>

#include "DIZCFG/dizcfg.h"
#include "DIZFILES/dizfiles.h"

namespace DizCFG {

struct SettingsSnapshot {
  static std::array<rt::Str<12>, kMostBad> Bad() {
    std::array<rt::Str<12>, kMostBad> b;
    for (int i = 0; i < kMostBad; ++i) b[i] = BadFiles[i];
    return b;
  }
  rt::Str<255> fbbsname = Fbbsname, nodiz = Nodiz, dlc = DLCstring;
  rt::Whole log = DizFiles::logname, fbbspath = Fbbspath, workpath = Workpath,
            arcpath = Arcpath;
  uint8_t ndesc = NumOfDescfiles, nbad = NumOfBad;
  std::array<rt::Str<12>, 5> desc{DescFiles[0], DescFiles[1], DescFiles[2],
                                  DescFiles[3], DescFiles[4]};
  std::array<rt::Str<12>, kMostBad> bad = Bad();
  bool flags[16] = {Onlynewer, AddArcInfo, Touchfile, DELGfx, AddToTop, ARJ,
                    ZIP,       LZH,        ARC,       ZOO,    RAR,      SEVENZ,
                    PAK,       AlsoRAR,    Also7Z,    AlsoPAK};
  uint8_t first = FirstCol, next = NextCols, len = lineLength, lines = Maxlines;
  uint16_t idays = Idays;
  rt::Str<4> pre = PreDesc;
  rt::Str<12> mask = FindArc;
  dos::Charset charset = DizCharset;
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
    for (int i = 0; i < 5; ++i) DescFiles[i] = desc[i];
    for (int i = 0; i < kMostBad; ++i) BadFiles[i] = bad[i];
    bool* f[16] = {&Onlynewer, &AddArcInfo, &Touchfile, &DELGfx,
                   &AddToTop,  &ARJ,        &ZIP,       &LZH,
                   &ARC,       &ZOO,        &RAR,       &SEVENZ,
                   &PAK,       &AlsoRAR,    &Also7Z,    &AlsoPAK};
    for (int i = 0; i < 16; ++i) *f[i] = flags[i];
    FirstCol = first;
    NextCols = next;
    lineLength = len;
    Maxlines = lines;
    Idays = idays;
    PreDesc = pre;
    FindArc = mask;
    DizCharset = charset;
    compath = com;
  }
};

}  // namespace DizCFG
