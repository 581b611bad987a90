// The program's entry: the standard streams, the archiver worker put in
// place of the program starts, then the run.
#include <new>

#include "TULVEK/tulvek.h"
#include "platform/dos.h"
#include "runtime/text.h"
#include "worker/worker_server.h"

int main(int argc, char** argv) {
  dos::OpenStandardStreams();
  worker::Install();
  try {
    return Tulvek::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out (a list grown past what the machine holds): the
    // runtime-error stop, never an abort.
    rt::OutOfMemory();
  }
}
