// "ticketcreate": the server asks for the form of a new support ticket. Like every screen word
// it waits while another screen of the server is open (netloop.cpp).
#include "net/dispatch.hpp"

#include "host/host.hpp"

namespace net {

namespace {

void ticketcreate(const Message&) { host::call_if_defined("create_ticket_dialog"); }

QL_NET_WORD("ticketcreate", &ticketcreate);

}  // namespace

}  // namespace net
