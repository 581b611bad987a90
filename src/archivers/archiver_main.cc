// The archivers of archivers.def (PKUNZIP.EXE, ARJ.EXE, LHA.EXE ...): see
// archiver.h.
#include "archiver.h"

int main(int argc, char** argv) { return arc::Main(argc, argv); }
