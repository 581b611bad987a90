// Test helper: prints the path it was started under and one bracketed line
// per argument; "--exit=N" makes it end with N.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  std::printf("%s\n", argv[0]);
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    std::printf("[%s]\n", argv[i]);
    if (std::strncmp(argv[i], "--exit=", 7) == 0) code = std::atoi(argv[i] + 7);
  }
  return code;
}
