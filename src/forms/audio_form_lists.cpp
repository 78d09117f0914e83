// The list operations of the audio form: items, the cursor, the selections and deletions.
//
// A list control keeps its items in `list` (list_item records with `item` and `checked`),
// `list_length` as the index of the last item and `list_position` as the cursor (-1 for none).
// Every operation keeps `list_length` equal to the number of items minus 1 and the cursor
// within -1 to `list_length`; an index from a caller is checked against the items themselves,
// so a bad one is a form error and never a read past the end.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "forms/audio_form.hpp"
#include "forms/form_list.hpp"
#include "host/host.hpp"

namespace audioform {

namespace {

using host::client;

// The type set handed to `guard`, so a control of any other type is refused before its list fields
// are touched.
const TypeSet kList = types({ct_list});

// Hands back the control's own list object rather than a copy, so an append or a deletion through
// the result changes the control itself. Callers rely on this and do not store `list` again
// afterwards.
py::list items_of(py::handle c) {
    py::object l = field(c, "list");
    if (!PyList_Check(l.ptr())) {
        // A list control always holds a list of its own; give it one when something replaced it.
        py::list fresh;
        set_field(c, "list", fresh);
        return fresh;
    }
    return py::reinterpret_borrow<py::list>(l);
}

// The macro does not check its argument, so this may only be given a real Python list, which
// `items_of` guarantees.
std::size_t size_of(const py::list& l) { return static_cast<std::size_t>(PyList_GET_SIZE(l.ptr())); }

// A `list_position` that is not a whole number, or does not fit 64 bits, reads as -1, the same as
// no cursor.
std::int64_t cursor_of(py::handle c) { return whole(field(c, "list_position")).value_or(-1); }

// To be called after every change in the number of items. The size is made signed before 1 is
// taken off, so an empty list stores -1 instead of wrapping round; three items store 2.
void store_length(py::handle c, const py::list& items) {
    set_field(c, "list_length", py::int_(static_cast<std::int64_t>(size_of(items)) - 1));
}

// The list checks up to the control's deletion flag, for the operations that test something of
// their own before it: the control, or none after recording the refusal.
py::object list_before_active(Form& f, py::handle index) {
    // The last argument leaves out the deletion test, so the caller can report a full list or a
    // bad position first and must then call `deleted` itself. The dereference below relies on
    // `guard` having refused an index that is not a whole number.
    if (guard(f, index, kList, RangeFault::invalid_index, false) != form_error_none) {
        return py::object();
    }
    return control_at(f, *whole(index));
}

// The second half of the check begun in `list_before_active`. It comes after the caller's own
// tests and before the first change, so a deleted control is left as it was.
bool deleted(Form& f, py::handle c) {
    if (truth(field(c, "active"))) return false;
    record(f, form_error_invalid_control);
    return true;
}

// For operations with nothing to test before the deletion flag: `guard` runs with its defaults and
// covers that too. An empty result tells the caller to return its neutral value.
py::object live_list(Form& f, py::handle index) {
    if (guard(f, index, kList) != form_error_none) return py::object();
    return control_at(f, *whole(index));
}

// The list position `v` asks for among `count` items when `ok` takes it, else none after
// recording the refusal.
std::optional<std::int64_t> list_position(Form& f, py::handle v, std::size_t count,
                                          bool (*ok)(std::int64_t, std::size_t)) {
    // Text, None or a number beyond 64 bits is refused with the same code as a position out of
    // range. `ok` sets the range: `add_position_ok` for a place to insert at, `item_index_ok` for
    // an item that must exist.
    const auto at = whole(v);
    if (at && ok(*at, count)) return at;
    record(f, form_error_invalid_list_index);
    return std::nullopt;
}

bool list_is_full(py::handle c, const py::list& items) {
    // A limit that is not a whole number is passed on as 0.
    return list_full(whole(field(c, "max_length")).value_or(0), size_of(items));
}

// ---- items ----------------------------------------------------------------------------------

bool add_list_item(Form& f, py::handle index, py::object option, py::handle position,
                   py::object selected) {
    py::object c = list_before_active(f, index);
    if (!c) return false;
    py::list items = items_of(c);
    // The order of the tests decides which code the caller finds in `form_error`: a full list
    // hides a bad position, and both hide a deleted control.
    if (list_is_full(c, items)) {
        record(f, form_error_list_full);
        return false;
    }
    const auto pos = list_position(f, position, size_of(items), add_position_ok);
    if (!pos) return false;
    if (deleted(f, c)) return false;

    py::object entry = client().call("list_item");
    set_field(entry, "item", option);
    // Outside a multi-select list the `selected` argument has no effect, and the new record keeps
    // the `checked` value it was made with.
    if (truth(field(c, "list_multiselect"))) set_field(entry, "checked", selected);
    // -1 means the end. Any other position puts the entry before the item now there: 1 in [a, b]
    // gives [a, new, b].
    if (*pos == -1) {
        items.append(entry);
    } else {
        items.insert(static_cast<std::size_t>(*pos), entry);
    }
    store_length(c, items);
    return true;
}

bool edit_list_item(Form& f, py::handle index, py::object new_option, py::handle position) {
    py::object c = list_before_active(f, index);
    if (!c) return false;
    py::list items = items_of(c);
    if (list_is_full(c, items)) {
        record(f, form_error_list_full);
        return false;
    }
    const auto pos = list_position(f, position, size_of(items), item_index_ok);
    if (!pos) return false;
    if (deleted(f, c)) return false;
    set_field(items[static_cast<std::size_t>(*pos)], "item", std::move(new_option));
    return true;
}

bool clear_list(Form& f, py::handle index) {
    py::object c = live_list(f, index);
    if (!c) return false;
    // The control gets a new list, so a reference to the old one held elsewhere keeps its items.
    // Length and cursor are set along with it, since neither may point into the list that was
    // dropped.
    set_field(c, "list", py::list());
    set_field(c, "list_length", py::int_(-1));
    set_field(c, "list_position", py::int_(-1));
    return true;
}

// -1 stands for a refusal, while 0 is a valid answer for an empty list.
std::int64_t get_list_count(Form& f, py::handle index) {
    py::object c = live_list(f, index);
    if (!c) return -1;
    return static_cast<std::int64_t>(size_of(items_of(c)));
}

// A refusal gives the empty text, which an item may also hold; only the recorded error tells the
// two apart.
py::object get_list_item(Form& f, py::handle index, py::handle list_index) {
    py::object c = list_before_active(f, index);
    if (!c) return py::str("");
    py::list items = items_of(c);
    const auto at = list_position(f, list_index, size_of(items), item_index_ok);
    if (!at) return py::str("");
    if (deleted(f, c)) return py::str("");
    return field(items[static_cast<std::size_t>(*at)], "item");
}

// ---- cursor and selections ------------------------------------------------------------------

py::object get_list_position(Form& f, py::handle index) {
    py::object c = live_list(f, index);
    if (!c) return py::int_(-1);
    return field(c, "list_position");
}

bool set_list_position(Form& f, py::handle index, py::handle position) {
    py::object c = live_list(f, index);
    if (!c) return false;
    const auto pos = whole(position);
    const auto n = static_cast<std::int64_t>(size_of(items_of(c)));
    // With three items -1 to 2 are accepted, with an empty list only -1, which takes the cursor
    // off the list.
    if (!pos || *pos < -1 || *pos >= n) {
        record(f, form_error_invalid_list_index);
        return false;
    }
    set_field(c, "list_position", py::int_(*pos));
    return true;
}

std::vector<int> selections_of(py::handle c) {
    py::list items = items_of(c);
    std::vector<bool> marks;
    marks.reserve(size_of(items));
    for (py::handle e : items) marks.push_back(truth(field(e, "checked")));
    std::int64_t cursor = cursor_of(c);
    // A stored cursor outside the items counts as none. This has to happen before the cast to int,
    // which could turn a large value into a valid-looking index.
    if (cursor < -1 || cursor >= static_cast<std::int64_t>(marks.size())) cursor = -1;
    return list_selections(marks, truth(field(c, "list_multiselect")), static_cast<int>(cursor));
}

py::list get_list_selections(Form& f, py::handle index) {
    py::list out;
    py::object c = live_list(f, index);
    if (!c) return out;
    for (int i : selections_of(c)) out.append(py::int_(i));
    return out;
}

// Says the item under the cursor after a deletion, and "Checked" when it is marked.
void speak_current(py::handle c, const py::list& items) {
    const std::int64_t cursor = cursor_of(c);
    // After the last item has gone the cursor is -1 and nothing is said.
    if (cursor < 0 || cursor >= static_cast<std::int64_t>(size_of(items))) return;
    py::handle entry = items[static_cast<std::size_t>(cursor)];
    host::speak(text_of(field(entry, "item")), false);
    if (truth(field(entry, "checked"))) host::speak("Checked", false);
}

bool delete_list_item(Form& f, py::handle index, py::handle list_index, py::handle reset_cursor,
                      py::handle speak_status) {
    py::object c = list_before_active(f, index);
    if (!c) return false;
    py::list items = items_of(c);
    const auto at = list_position(f, list_index, size_of(items), item_index_ok);
    if (!at) return false;
    if (deleted(f, c)) return false;

    const bool speak = truth(speak_status);
    const auto i = static_cast<Py_ssize_t>(*at);
    // Spoken before the deletion, because the text is read from the item about to be removed.
    if (speak) host::speak(text_of(field(items[static_cast<std::size_t>(i)], "item")) + " deleted.", true);
    if (PySequence_DelItem(items.ptr(), i) != 0) throw py::error_already_set();
    store_length(c, items);
    // `last` is taken after the deletion, while `cursor_of` still gives the cursor from before it.
    // Deleting one of three items gives a `last` of 1; deleting the only item gives -1.
    const int last = static_cast<int>(size_of(items)) - 1;
    set_field(c, "list_position",
              py::int_(cursor_after_item_deletion(static_cast<int>(cursor_of(c)), last,
                                                  truth(reset_cursor))));
    if (speak) speak_current(c, items);
    return true;
}

bool delete_list_selections(Form& f, py::handle index, py::handle reset_cursor,
                            py::handle speak_status) {
    py::object c = live_list(f, index);
    if (!c) return false;
    py::list items = items_of(c);
    // The selection is copied out as plain indices first, since the marks and the cursor it comes
    // from change meaning once items go.
    const std::vector<int> chosen = selections_of(c);

    const bool speak = truth(speak_status);
    if (speak) {
        // An item's text is fetched only when exactly one is chosen; otherwise the summary has
        // just the count to work with.
        const std::string single =
            chosen.size() == 1
                ? text_of(field(items[static_cast<std::size_t>(chosen.front())], "item"))
                : std::string();
        host::speak(deletion_summary(chosen.size(), single), true);
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        // Each earlier deletion has moved the later items down by one, so k is taken off. For
        // chosen 1, 3 and 4 of five items the deletions are at 1, 2 and 2. This needs `chosen` in
        // ascending order without duplicates.
        const auto i = static_cast<Py_ssize_t>(chosen[k]) - static_cast<Py_ssize_t>(k);
        if (PySequence_DelItem(items.ptr(), i) != 0) throw py::error_already_set();
    }
    store_length(c, items);
    const int last = static_cast<int>(size_of(items)) - 1;
    const auto cursor = cursor_of(c);
    set_field(c, "list_position",
              py::int_(cursor_after_selection_deletion(
                  static_cast<int>(std::max<std::int64_t>(cursor, -1)), last,
                  truth(reset_cursor))));
    if (speak) speak_current(c, items);
    return true;
}

}  // namespace

void define_list_operations(host::SlotMethods<Form>& cls) {
    // The default position of -1 appends, so Python callers can leave it out.
    cls.def("add_list_item", &add_list_item, py::arg("control_index"), py::arg("option"),
            py::arg("position") = -1, py::arg("selected") = false);
    cls.def("edit_list_item", &edit_list_item, py::arg("control_index"), py::arg("new_option"),
            py::arg("position"));
    cls.def("clear_list", &clear_list, py::arg("control_index"));
    cls.def("get_list_count", &get_list_count, py::arg("control_index"));
    cls.def("get_list_item", &get_list_item, py::arg("control_index"), py::arg("list_index"));
    cls.def("get_list_position", &get_list_position, py::arg("control_index"));
    // Called without a position, this clears the cursor.
    cls.def("set_list_position", &set_list_position, py::arg("control_index"),
            py::arg("position") = -1);
    cls.def("get_list_selections", &get_list_selections, py::arg("control_index"));
    cls.def("delete_list_item", &delete_list_item, py::arg("control_index"),
            py::arg("list_index"), py::arg("reset_cursor") = true,
            py::arg("speak_deletion_status") = true);
    cls.def("delete_list_selections", &delete_list_selections, py::arg("control_index"),
            py::arg("reset_cursor") = true, py::arg("speak_deletion_status") = true);
}

}  // namespace audioform
