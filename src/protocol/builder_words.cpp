/*
 * Joins a record kind and its field values into one text, with the values neither checked nor
 * escaped here.
 */
#include "protocol/builder_words.hpp"

namespace protocol {

std::string builder_record(RecordKind kind, std::span<const std::string> fields) {
    std::string out;
    out.reserve(kind.reply.size() + kind.kind.size() + 2 + fields.size() * 8);
    out += kind.reply;
    out += ' ';
    out += kind.kind;
    out += ':';
    // With no fields the record ends at the colon.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ':';
        out += fields[i];
    }
    return out;
}

}  // namespace protocol
