// The inventory during play: the reviewed line (`cycle_inv`, Tab), using it (`useitem`, Enter),
// the operations `give` and `count_total_items`, and the inventory menu (`invmenu`, the I key)
// with its second callback `invclb` (Space asks an item's coin amount, Alt with an arrow, Home
// or End moves an item and tells the server the new order).
//
// The text rules are in inventory_text; g.inv keeps its form everywhere: no line feed after the
// last line, so the counts spoken after a reorder count the items.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/ingame/inventory_text.hpp"

namespace ingame {

namespace {

namespace py = pybind11;
using host::client;
using host::gattr;
using host::gset;

constexpr int kChannel = protocol::to_server::command_channel;

// g.inv as UTF-8 text (anything that is no text counts as the empty inventory).
std::string inventory() {
    py::object inv = gattr("inv");
    return py::isinstance<py::str>(inv) ? inv.cast<std::string>() : std::string();
}

long long reviewed_line() { return host::whole_number(gattr("invpos"), false).value_or(0); }

void cycle_inv(py::object direction) {
    const bool forward = !host::equal(direction, py::int_(0));
    const Step s = cycle_step(inventory(), reviewed_line(), forward);
    gset("invpos", py::int_(s.position));
    if (!s.spoken.empty()) host::speak(s.spoken);
}

void useitem() {
    const Use u = use_line(inventory(), reviewed_line());
    switch (u.kind) {
        case Use::no_items: host::speak("No items"); return;
        case Use::bad_position: host::speak("An error occurred"); return;
        case Use::past_the_end: host::speak("CRITICAL ERROR!"); return;
        case Use::nothing: return;
        case Use::send: break;
    }
    try {
        host::send(kChannel, protocol::message(protocol::word::useitem, {u.name}));
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        host::speak("CRITICAL ERROR!");
    }
}

[[noreturn]] void broken_inventory() {
    throw py::value_error("the inventory holds an amount that is no whole number");
}

void give(py::object item, py::object amount) {
    if (item.is_none() || !py::isinstance<py::str>(item)) return;
    const auto n = host::whole_number(amount, false);
    if (!n) throw py::type_error("the amount given must be a whole number");
    const auto now = ingame::give(inventory(), item.cast<std::string>(), *n);
    if (!now) broken_inventory();
    gset("inv", py::str(*now));
}

long long count_total_items() {
    const auto n = count_total(inventory());
    if (!n) broken_inventory();
    return *n;
}

std::size_t get_inv_item_count() { return item_count(inventory()); }

void invmenu() {
    const std::string inv = inventory();
    if (inv.empty()) {
        host::speak("No items");
        return;
    }
    py::object m = client().get("m");
    m.attr("reset")(true);
    m.attr("enable_up_and_down") = true;
    m.attr("wrap") = false;
    m.attr("enable_first_letter_navigation") = true;
    m.attr("wrap_sound") = "";
    m.attr("allow_escape") = true;
    m.attr("enable_home_and_end") = true;
    m.attr("click_sound") = "inventory" + host::str(client().call("random", 1, 12)) + ".ogg";
    m.attr("enter_sound") = "invclose.ogg";
    m.attr("open_sound") = "invopen.ogg";
    host::send(kChannel, protocol::xplay("invopen"));
    m.attr("callback") = client().get("mainloop");
    m.attr("callback2") = client().get("invclb");
    for (const Entry& e : menu_entries(inv)) m.attr("add_item_tts")(e.spoken, e.name);
    py::object result = m.attr("run")(
        "Inventory menu. You have " + std::to_string(item_count(inv)) + " items.", true);
    if (host::equal(result, py::int_(0))) {
        m.attr("play")(m.attr("enter_sound"));
        return;
    }
    // The reviewed line is the chosen item's line as g.inv holds it now: the server may have
    // sent a new inventory while the menu was open.
    const std::string chosen = host::str(m.attr("get_item_name")(result));
    if (const auto line = line_of(inventory(), chosen)) {
        gset("invpos", py::int_(static_cast<long long>(*line)));
    }
}

bool held_with_alt(const char* key) {
    return host::truth(client().call("key_holding", client().get(key), 1000, 400));
}

std::vector<std::string> entry_names(const py::list& items) {
    std::vector<std::string> names;
    for (py::handle item : items) names.push_back(host::str(item.attr("name")));
    return names;
}

void invclb(py::object m) {
    const auto p = host::whole_number(m.attr("position"), false);
    if (!p || *p < 0) return;
    py::object items_obj = m.attr("items");
    if (!py::isinstance<py::list>(items_obj)) return;
    py::list items = items_obj;
    const long long n = static_cast<long long>(py::len(items));
    long long at = *p;
    if (host::key_pressed("K_SPACE") && at < n) {
        py::object focused = items[static_cast<std::size_t>(at)];
        const std::string name(trimmed(host::str(focused.attr("name"))));
        host::send(kChannel, protocol::message(protocol::word::storecoinamount, {name}));
    }
    if (!host::truth(client().call("alt_is_down"))) return;
    struct Move {
        const char* key;
        bool up;   // towards the top
        bool far;  // to the very end
    };
    static constexpr Move moves[] = {{"K_UP", true, false},
                                     {"K_DOWN", false, false},
                                     {"K_HOME", true, true},
                                     {"K_END", false, true}};
    for (const Move& mv : moves) {
        if (!held_with_alt(mv.key)) continue;
        if (at >= n) return;   // the focus is past the entries: nothing to move
        if (mv.up ? at == 0 : at == n - 1) {
            host::speak(mv.up ? "this item is already in the top"
                              : "this item is already in the bottom");
            return;
        }
        py::object entry = items[static_cast<std::size_t>(at)];
        long long to = mv.far ? (mv.up ? 0 : n - 1) : (mv.up ? at - 1 : at + 1);
        if (mv.far) {
            items.attr("pop")(at);
            if (mv.up) {
                items.attr("insert")(0, entry);
            } else {
                items.append(entry);
            }
        } else {
            items[static_cast<std::size_t>(at)] = items[static_cast<std::size_t>(to)];
            items[static_cast<std::size_t>(to)] = entry;
        }
        at = to;
        m.attr("position") = py::int_(at);
        const Reordered r = reorder(inventory(), entry_names(items));
        gset("inv", py::str(r.inv));
        host::send(kChannel, r.message);
        gattr("p").attr("play_stationary")("inventory12.ogg", false);
    }
}

void define_inventory(host::Namespace& ns) {
    host::define(ns, "cycle_inv", &cycle_inv, py::arg("direction") = 1);
    host::define(ns, "useitem", &useitem);
    host::define(ns, "give", &give, py::arg("item") = py::none(), py::arg("amount") = 0);
    host::define(ns, "count_total_items", &count_total_items);
    host::define(ns, "get_inv_item_count", &get_inv_item_count);
    host::define(ns, "invmenu", &invmenu);
    host::define(ns, "invclb", &invclb);
}

}  // namespace

QL_AT_LOAD_STEP(27, 300, &define_inventory);

}  // namespace ingame
