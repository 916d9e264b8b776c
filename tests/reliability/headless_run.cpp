// zendrik-headless SOURCE FOLDER [BOX_FILE]: one whole conversion as a real process, answered
// without a display (OK, SOURCE, FOLDER), ending with status 0 like the program itself. Used by
// the kill and memory tests.
#include <cstdio>
#include <cstdlib>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/reliability/AnsweringDesktop.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: zendrik-headless SOURCE FOLDER [BOX_FILE]\n");
    return 2;
  }
  AnsweringDesktop desktop(argv[1], argv[2], argc == 4 ? argv[3] : "");
  RunImport(desktop);
  std::exit(0);
}
