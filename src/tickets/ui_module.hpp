// The ticket dialogs' module `_qltickets`: the dialogs and the toolkit under them (wxWidgets on
// GTK) are a module of their own, which the client imports the first time a dialog opens
// (lazy_dialogs.cpp), so that a start that opens none loads no toolkit.
#pragma once

#include "host/host.hpp"

namespace tickets {

// Defines the dialogs' operations (ticket_dialog, ticket_dialog2, create_ticket_dialog,
// _ticket_controls) in `ns`.
void define_dialogs(host::Namespace& ns);

}  // namespace tickets
