// The process exit and the handler of uncaught failures.
#pragma once

#include "host/host.hpp"

namespace core {

// Text of the error box shown after a crash.
extern const char* const kCrashText;

void define_handle_exception(host::Namespace& ns);
// Makes handle_exception the host's process-wide handler of uncaught failures.
void install_handle_exception(host::Namespace& ns);
void define_exit(host::Namespace& ns);

// Ends the process at once with `code` through the platform's ExitProcess; in a test process
// that runs the client within itself, the ProcessExit raised in its place goes on up.
[[noreturn]] void end_process(int code);

}  // namespace core
