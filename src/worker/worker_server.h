// The worker's side of the archiver worker's channel (the program's side is
// platform/worker_client.h): the commands the worker takes, and how it runs
// them: COMMAND.COM's parser, lookup and redirection, then the archiver's
// code in the worker itself.
#pragma once

namespace worker {

// Makes the program's program starts use the worker.
void Install();

}  // namespace worker
