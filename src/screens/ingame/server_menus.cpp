// The menus and the prompt the game server defines: `serverside_menu` with its back stack,
// the one-line prompt `serverbox`, the teleporter menu `teleporterserverside_menu`, and
// `strtobool` for the flag words of the ticket views.
//
// The back stack is five lists of g kept in step (answer word, title, item text, store flag,
// focus), one entry per menu the player left by a choice. Leaving a menu goes back to the one
// below: it is reopened in the same call, by a loop, not by calling the menu again, so a server
// that has the player go back and forth any number of times leaves the call stack as it found
// it. The stack holds at most kMostEntries; a choice past that lets the oldest entry go.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/ingame/menu_text.hpp"

namespace ingame {

namespace {

namespace py = pybind11;
using host::client;
using host::gattr;

constexpr int kChannel = protocol::to_server::command_channel;
constexpr std::size_t kMostEntries = 256;
constexpr const char* kStack[] = {"p1", "p2", "p3", "p4", "p5"};

void send(const std::string& text) { host::send(kChannel, text); }

py::str pytext(const std::string& s) { return py::str(s); }

// A text of the host as UTF-8 (anything else through the host's str).
std::string text_of(py::handle v) {
    return py::isinstance<py::str>(v) ? v.cast<std::string>() : host::str(v);
}

// One server menu as it is opened or reopened.
struct Menu {
    py::object answer, title, items, store, position;
};

std::optional<py::list> stack_list(const char* name) {
    py::object l = gattr(name);
    if (!py::isinstance<py::list>(l)) return std::nullopt;
    return py::reinterpret_borrow<py::list>(l);
}

std::size_t stack_depth() {
    std::size_t depth = SIZE_MAX;
    for (const char* n : kStack) {
        const auto l = stack_list(n);
        depth = std::min(depth, l ? py::len(*l) : 0);
    }
    return depth;
}

void push(const Menu& m) {
    const py::object values[] = {m.answer, m.title, m.items, m.store, m.position};
    while (stack_depth() >= kMostEntries) {
        for (const char* n : kStack) stack_list(n)->attr("pop")(0);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        if (auto l = stack_list(kStack[i])) l->append(values[i]);
    }
}

// Takes the top entry off all five lists together; no value while any of them is empty.
std::optional<Menu> pop() {
    if (stack_depth() == 0) return std::nullopt;
    py::object v[5];
    for (std::size_t i = 0; i < 5; ++i) v[i] = stack_list(kStack[i])->attr("pop")();
    return Menu{v[0], v[1], v[2], v[3], v[4]};
}

// Removes every entry whose answer word is `answer`, from all five lists.
void prune(const py::object& answer) {
    auto answers = stack_list("p1");
    if (!answers) return;
    for (std::size_t i = py::len(*answers); i-- > 0;) {
        if (!host::equal((*answers)[i], answer)) continue;
        for (const char* n : kStack) {
            auto l = stack_list(n);
            if (l && i < py::len(*l)) l->attr("pop")(i);
        }
    }
}

void restart_clear_timer() { gattr("pcleartimer").attr("restart")(); }

void store_options(py::object& m) {
    m.attr("storeitems") = py::list();
    m.attr("store") = true;
    m.attr("click_sound") = "store_select.ogg";
    m.attr("storeamounts") = py::list();
    m.attr("callback") = client().get("storemenuclb");
    m.attr("callback2") = client().get("mainloop");
    m.attr("enable_enter") = false;
    m.attr("wrap") = false;
    m.attr("edge_sound") = "store_boundry.ogg";
}

// Runs one menu; gives the menu the back path reopens, if any.
std::optional<Menu> run_one(const Menu& menu) {
    restart_clear_timer();
    py::object m = client().get("m");
    py::object old_focus = m.attr("position");
    client().call("setupmenu", false, true);
    if (host::equal(menu.title, py::str("prevmenu"))) m.attr("position") = old_focus;
    const bool store = host::truth(menu.store);
    if (store) store_options(m);
    const auto items = server_menu_items(text_of(menu.items));
    if (!items) return std::nullopt;
    for (const MenuItem& item : *items) {
        m.attr("storeitems").attr("append")(pytext(item.id));
        m.attr("storeamounts").attr("append")(0);
        try {
            m.attr("add_item_tts")(pytext(item.text), pytext(item.id));
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            m.attr("add_item_tts")(pytext(item.text), pytext(item.id), false);
        }
    }
    py::object result;
    try {
        result = m.attr("run")(menu.title, true, menu.position);
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        return std::nullopt;
    }
    restart_clear_timer();
    const bool left = host::equal(result, py::int_(0)) ||
                      host::equal(m.attr("get_item_name")(result), py::str("back"));
    const std::string answer = text_of(menu.answer);
    if (left) {
        prune(menu.answer);
        if (auto below = pop()) {
            send(protocol::mpacket(text_of(below->answer)));
            send(protocol::mitems(text_of(below->items)));
            return below;
        }
        send(answer + " back");
        return std::nullopt;
    }
    if (!store) {
        send(answer + " " + text_of(m.attr("get_item_name")(result)));
        push({menu.answer, menu.title, menu.items, menu.store, m.attr("position")});
        return std::nullopt;
    }
    py::list ids = m.attr("storeitems");
    py::list amounts = m.attr("storeamounts");
    for (std::size_t i = 0; i < py::len(ids) && i < py::len(amounts); ++i) {
        if (host::equal(amounts[i], py::int_(0))) continue;
        send(protocol::message(protocol::word::purchase, {text_of(ids[i]), host::str(amounts[i])}));
    }
    return std::nullopt;
}

void serverside_menu(py::object sndtxt, py::object menu, py::object menuitems, py::object store,
                     py::object pos) {
    std::optional<Menu> next = Menu{sndtxt, menu, menuitems, store, pos};
    bool reopened = false;
    for (;;) {
        next = run_one(*next);
        if (!next) break;
        reopened = true;
    }
    if (reopened) client().call("process_events");
}

// Reopens the menu on top of the back stack, as the screens that close back into the server's
// menus do; nothing when the stack is empty.
void reopen_top() {
    auto top = pop();
    if (!top) return;
    client().call("serverside_menu", top->answer, top->title, top->items, top->store);
    client().call("process_events");
}

void serverbox(py::object /*mode*/, py::object /*maxlength*/, py::object /*autosend*/,
               py::object /*keypresses*/, py::object sendtext, py::object text) {
    py::object answer = client().call("get_input", text);
    restart_clear_timer();
    const std::string typed = text_of(answer);
    if (!typed.empty()) {
        send(text_of(sendtext) + " " + typed);
        return;
    }
    reopen_top();
}

py::object strtobool(py::object b) {
    const auto v = protocol::flag_word(text_of(b));
    if (!v) return py::none();
    return py::bool_(*v);
}

void teleporterserverside_menu(py::object sndtxt, py::object menu, py::object menuitems,
                               py::object receive_packets) {
    py::object m = client().get("m");
    m.attr("reset")(true);
    m.attr("click_sound") = "";
    m.attr("enter_sound") = "";
    m.attr("enable_first_letter_navigation") = true;
    m.attr("wrap") = false;
    m.attr("enable_up_and_down") = true;
    m.attr("loop") = receive_packets;
    // During play the world goes on behind the menu, as behind every other menu of play.
    if (host::gtrue("playing")) m.attr("callback") = client().get("mainloop");
    const std::string items = text_of(menuitems);
    if (items.empty()) return;
    for (const MenuItem& item : teleporter_items(items)) {
        m.attr("add_item_tts")(pytext(item.text), pytext(item.id));
    }
    py::object result = m.attr("run")(menu, true);
    py::object name = m.attr("get_item_name")(result);
    const std::string answer = text_of(sndtxt);
    if (host::equal(result, py::int_(0)) || host::equal(name, py::str("back"))) {
        send(answer + " back");
    } else {
        send(answer + " " + text_of(name));
    }
}

void define_server_menus(host::Namespace& ns) {
    host::define(ns, "serverside_menu", &serverside_menu, py::arg("sndtxt"), py::arg("menu"),
                 py::arg("menuitems"), py::arg("store") = false, py::arg("pos") = 0);
    host::define(ns, "serverbox", &serverbox, py::arg("mode") = 0, py::arg("maxlength") = -1,
                 py::arg("autosend") = 0, py::arg("keypresses") = -1,
                 py::arg("sendtext") = "server_box", py::arg("text") = "enter text");
    host::define(ns, "strtobool", &strtobool, py::arg("b"));
    host::define(ns, "teleporterserverside_menu", &teleporterserverside_menu,
                 py::arg("sndtxt"), py::arg("menu"), py::arg("menuitems"),
                 py::arg("receive_packets") = true);
}

}  // namespace

QL_AT_LOAD_STEP(27, 310, &define_server_menus);

}  // namespace ingame
