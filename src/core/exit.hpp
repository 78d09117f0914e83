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

}  // namespace core
