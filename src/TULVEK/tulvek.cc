#include "TULVEK/tulvek.h"

int main(int argc, char** argv) { return Tulvek::Main(argc, argv); }
