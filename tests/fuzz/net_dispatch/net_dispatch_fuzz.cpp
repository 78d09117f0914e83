// Fuzz harness of the reading of received messages: the first byte picks the channel, the rest
// is the message text. Whatever the text, the reading must not crash or hang, and what it gives
// must agree with the message: the pieces of a split join back into it, a found command word is
// field 0 exactly, a condition that needs nothing from the host does not depend on it, a
// deletion names a target that is not blank, a message's owner is what follows its last owner
// separator, the text a buffer word carries is the message after the word, a text as the player
// hears it holds no separator, a web address the client would open (the whole text or any field
// of it) is an http or https address with nothing that could end or bend it, a field taken
// for a language name gives a path in "lang" or none, and a field read as a number is what the
// loose reading gives, or malformed only when no finite double holds it.
//
// Under libFuzzer (clang++ -fsanitize=fuzzer,address,undefined -std=c++20 -Isrc -Itests/fuzz
// with this file and the sources it reads, linked with libcurl), words.dict beside it gives the
// separators and command words.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "address_shape.hpp"
#include "protocol/protocol_words.hpp"
#include "protocol/message_text.hpp"
#include "protocol/file_names.hpp"
#include "protocol/numbers.hpp"
#include "protocol/split.hpp"
#include "protocol/web_address.hpp"
#include "net/pure/message_words.hpp"
#include "net/word_table.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Deletions in this harness use a separator of its own (the real one comes from the settings).
constexpr std::string_view kDeleteSeparator = "<|>";

std::string joined(const std::vector<std::string_view>& pieces, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.append(sep);
        out.append(pieces[i]);
    }
    return out;
}

bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_split(std::string_view text, std::string_view sep) {
    const auto pieces = protocol::split(text, sep);
    check(!pieces.empty());
    check(joined(pieces, sep) == text);
    for (std::string_view p : pieces) check(p.find(sep) == std::string_view::npos);
    if (sep.size() == 1) {
        std::vector<std::string_view> again = {"left over"};
        protocol::split(text, sep[0], again);
        check(again == pieces);
    }
    const protocol::LastCut cut = protocol::split_last(text, sep);
    if (cut.found) {
        check(std::string(cut.before) + std::string(sep) + std::string(cut.after) == text);
        check(cut.after.find(sep) == std::string_view::npos);
    } else {
        check(cut.before == text && cut.after.empty() && pieces.size() == 1);
    }
}

void check_file_name(std::string_view name) {
    const auto path = protocol::language_file_path(name);
    check(path.has_value() == protocol::plain_file_name(name));
    if (!path) return;
    check(path->rfind("lang/", 0) == 0 && path->find('/', 5) == std::string::npos);
    check(path->find_first_of(std::string_view("\\:\0 ", 4)) == std::string::npos);
}

// The strict reading of a number field against the loose one: the same value where both give
// one; malformed only where the loose reading finds no number either.
void check_number(std::string_view field) {
    const auto n = protocol::read_field_number(field);
    bool whole = false;
    const double loose = protocol::loose_number(field, &whole);
    if (!n) {
        check(loose == 0 && !whole);
        return;
    }
    if (const auto* w = std::get_if<protocol::Whole>(&*n)) {
        check(std::isfinite(w->value));
        const std::string digits = w->digits();
        check(digits == "0" || digits[digits[0] == '-' ? 1 : 0] != '0');
        if (w->fits) check(std::to_string(w->small) == digits);
        if (whole) {
            check(w->value == loose);
        } else {
            check(w->fits && w->small == 0);
        }
    } else {
        const double d = std::get<double>(*n);
        check(!whole && std::isfinite(d) && d == loose);
    }
}

void check_address(std::string_view text) {
    if (protocol::is_web_address(text)) check(fuzz::openable_shape(text));
}

void check_owner(std::string_view text) {
    const protocol::OwnedText o = protocol::split_owner(text);
    const std::string_view sep = protocol::owner_separator;
    if (text.find(sep) == std::string_view::npos) {
        check(o.text == text && o.owner.empty());
        return;
    }
    check(o.text + std::string(sep) + o.owner == text);
    check(o.owner.find(sep) == std::string::npos);
}

void check_words(std::string_view text) {
    const auto fields = protocol::split(text, " ");
    const std::string_view word = fields[0];
    const std::size_t field1 = fields.size() > 1 ? fields[1].size() : 0;
    if (const net::Word* w = net::find_word(word)) {
        check(w->word == word);
        const bool off = net::condition_holds(w->condition, fields.size(), field1, false);
        const bool on = net::condition_holds(w->condition, fields.size(), field1, true);
        if (!net::reads_host(w->condition)) check(off == on);
        if (w->condition == net::Condition::more_than_1 && off) check(fields.size() > 1);
        if (w->condition == net::Condition::more_than_2 && off) check(fields.size() > 2);
    }

    // The text every buffer word would carry, and what it would store.
    for (const char* name : {"adminsend", "map_message", "administration", "feedback",
                             "botbuffer", "pm", "notify"}) {
        const net::BufferWord* b = net::buffer_word(name);
        check(b != nullptr);
        const net::Delivery d = net::delivery(*b, text, kDeleteSeparator);
        check(d.logged.empty() || inside(d.logged, text));
        if (word == name) {
            check(d.logged == (fields.size() > 1 ? text.substr(word.size() + 1) : text));
        } else if (!d.logged.empty()) {
            check(text.substr(0, b->word.size()) == b->word);
        }
        if (b->owned && d.logged.find(protocol::owner_separator) != std::string_view::npos) {
            const protocol::OwnedText o = protocol::split_owner(d.logged);
            check(d.text == protocol::readable_text(o.text, kDeleteSeparator) && d.owner == o.owner);
            check(d.owner.find(protocol::owner_separator) == std::string::npos);
            check(d.text.find(protocol::owner_separator) == std::string::npos);
        } else if (b->owned) {
            check(d.text == protocol::readable_text(d.logged, kDeleteSeparator) && d.owner.empty());
        } else {
            check(d.text == d.logged && d.owner.empty());
        }
    }

    const auto names = net::weapon_names(fields);
    check(names.size() < fields.size());
    std::size_t next = 1;
    for (std::string_view n : names) {
        check(!n.empty());
        while (next < fields.size() && fields[next] != n) ++next;
        check(next < fields.size());   // in the order of the fields
        ++next;
    }
}

// No marker is left in a readable text, and every other byte is kept in order.
void check_readable(std::string_view text) {
    const std::string r = protocol::readable_text(text, kDeleteSeparator);
    check(r.find(protocol::owner_separator) == std::string::npos);
    check(r.find(kDeleteSeparator) == std::string::npos);
    check(r.size() <= text.size());
    if (text.find(protocol::owner_separator) == std::string_view::npos &&
        text.find(kDeleteSeparator) == std::string_view::npos) {
        check(r == text);
    }
}

void check_deletion(std::string_view text) {
    const auto d = protocol::parse_deletion(text, kDeleteSeparator);
    if (!d) return;
    check(text.substr(0, 12) == "bufferdelete");
    check(d->target.find_first_not_of(" \t\r\n") != std::string::npos);
    check(d->target.find(kDeleteSeparator) == std::string::npos);
    // A deletion never matches every stored text: not the empty one.
    check(!protocol::is_deleted("", d->target));
    (void)protocol::is_deleted(text, d->target);
    (void)protocol::is_deleted(d->target, d->target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int channel = data[0] % 20;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (channel) {
        case 0:
            check_split(text, " ");
            check_words(text);
            check_deletion(text);
            check_readable(text);
            check_address(text);
            for (std::string_view field : protocol::split(text, " ")) {
                check_address(field);
                check_file_name(field);
                check_number(field);
            }
            break;
        case 1:
            check_owner(text);
            check_readable(text);
            break;
        case 4:
            check_split(text, protocol::ticket_separator);
            check_split(text, " ");
            break;
        default:
            check_split(text, " ");
            check_owner(text);
            break;
    }
    return 0;
}
