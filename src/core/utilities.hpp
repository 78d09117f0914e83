// Definitions of the client's small utility functions in its module namespace.
#pragma once

#include "host/host.hpp"

namespace core {

void define_dummy(host::Namespace& ns);
void define_first_input_box(host::Namespace& ns);
void define_input_box(host::Namespace& ns);
void define_modifier_queries(host::Namespace& ns);
void define_round(host::Namespace& ns);
void define_utilities(host::Namespace& ns);

}  // namespace core
