// PKUNZIP.EXE, ARJ.EXE, LHA.EXE, ARC.EXE, ZOO.EXE, UNRAR.EXE, 7Z.EXE and
// PAK.EXE: see archiver.h.
#include "archiver.h"

int main(int argc, char** argv) { return arc::Main(argc, argv); }
