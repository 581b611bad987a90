// The archiver worker's channel, shared by its two halves: the wire
// (worker_channel_unix.cc), both ends of it in one format, and the process
// (worker_process_unix.cc), which starts the worker, binds it and ends it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/worker_client.h"

namespace dos::wire {

// In the worker: its end of the socket, every other inherited descriptor
// but the standard three closed.
inline constexpr int kWorkerSocket = 3;
// The longest command.
inline constexpr std::size_t kMaxMessage = 60000;
// The longest answer.
std::size_t MaxReply();

enum class Outcome { Ran, Declined, Failed, Overran };

// The worker's life: a command in, run by `route` in the directory the run
// stands in, an answer back. Ends when the socket closes.
[[noreturn]] void Serve(const WorkerRoute& route);

// The message that hands `cmdtext` to the worker, whose output goes to the
// DOS name `output` ("" for none).
std::string Command(std::string_view output, std::string_view cmdtext);

// Sends a command on `sock`.
bool Send(int sock, std::string_view msg);

// Waits on `sock` for the worker to finish the command, at most
// `limit_ms`; `failure` receives the reason of a command that failed; what
// it held in memory is kept (platform/memfiles.h; `output`: the DOS name its
// output went to). `fresh`: the socket is new.
Outcome Await(int sock, bool fresh, long long limit_ms, std::string& failure,
              std::string_view output);

}  // namespace dos::wire
