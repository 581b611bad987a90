/*
 * Prepares the streams and the worker, then hands over to Main.
 */
#include "TULVEK/tulvek.h"

#include "platform/dos.h"
#include "worker/worker.h"

int main(int argc, char** argv) {
  dos::OpenStandardStreams();
  worker::Install();
  return Tulvek::Main(argc, argv);
}
