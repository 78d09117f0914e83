// The builder records: what the client sends back, on channel 0, once a builder has described a
// new map object.
//
// A record is the reply word, one blank, the record kind, ":", then the field values joined by
// ":", with nothing after the last field. Several kinds are also records of the map text, with
// the same fields in the same order, so the server can hand a record on as a map line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "protocol/sent_words.hpp"

namespace protocol {

struct RecordKind {
    std::string_view reply;   // the word the record is sent under
    std::string_view kind;    // the record kind after it
};

namespace records {
inline constexpr RecordKind safezone{sent_word("addsafezone"), "safezone"};
inline constexpr RecordKind notuse{sent_word("adddontuse"), "notuse"};
inline constexpr RecordKind coor{sent_word("addcoor"), "coor"};
inline constexpr RecordKind camer{sent_word("addcamer"), "camer"};
inline constexpr RecordKind music{sent_word("mapmus"), "music"};
inline constexpr RecordKind door{sent_word("adddoor"), "door"};
inline constexpr RecordKind escalator{sent_word("addescalator"), "escalator"};
inline constexpr RecordKind zone{sent_word("addzone"), "zone"};
inline constexpr RecordKind animal{sent_word("spawnanimal"), "animal"};
inline constexpr RecordKind autotravelpoint{sent_word("addatpoint"), "autotravelpoint"};
inline constexpr RecordKind travelpoint{sent_word("addtpoint"), "travelpoint"};
inline constexpr RecordKind reward{sent_word("revard"), "revard"};
inline constexpr RecordKind source{sent_word("addinmap"), "src"};
inline constexpr RecordKind sign{sent_word("addsign"), "sign"};
inline constexpr RecordKind text_square{sent_word("addtext_square"), "text_square"};
inline constexpr RecordKind disable_items{sent_word("addni"), "disableitems"};
inline constexpr RecordKind hazard{sent_word("addhazard"), "platform"};
inline constexpr RecordKind item_spawn{sent_word("additem"), "ispawn"};
inline constexpr RecordKind tile{sent_word("addtile"), "platform"};
inline constexpr RecordKind breakable_wall{sent_word("addinmap"), "breakable_wall"};
inline constexpr RecordKind ambience{sent_word("addsrc"), "amb"};
inline constexpr RecordKind reverb{sent_word("addinmap"), "reverb"};
inline constexpr RecordKind eaxreverb{sent_word("addinmap"), "eaxreverb"};
inline constexpr RecordKind camerawall{sent_word("addinmap"), "camerawall"};
}  // namespace records

// The tile type a hazard box is sent with.
inline constexpr std::string_view hazard_tile_type = "hazard";

// A destination coordinate left empty: the server picks the point itself.
inline constexpr std::string_view auto_coordinate = "auto";

// The record text of `kind` with `fields`, each exactly as given.
std::string builder_record(RecordKind kind, std::span<const std::string> fields);

}  // namespace protocol
