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

namespace protocol {

struct RecordKind {
    std::string_view reply;   // the word the record is sent under
    std::string_view kind;    // the record kind after it
};

namespace records {
inline constexpr RecordKind safezone{"addsafezone", "safezone"};
inline constexpr RecordKind notuse{"adddontuse", "notuse"};
inline constexpr RecordKind coor{"addcoor", "coor"};
inline constexpr RecordKind camer{"addcamer", "camer"};
inline constexpr RecordKind music{"mapmus", "music"};
inline constexpr RecordKind door{"adddoor", "door"};
inline constexpr RecordKind escalator{"addescalator", "escalator"};
inline constexpr RecordKind zone{"addzone", "zone"};
inline constexpr RecordKind animal{"spawnanimal", "animal"};
inline constexpr RecordKind autotravelpoint{"addatpoint", "autotravelpoint"};
inline constexpr RecordKind travelpoint{"addtpoint", "travelpoint"};
inline constexpr RecordKind reward{"revard", "revard"};
inline constexpr RecordKind source{"addinmap", "src"};
inline constexpr RecordKind sign{"addsign", "sign"};
inline constexpr RecordKind text_square{"addtext_square", "text_square"};
inline constexpr RecordKind disable_items{"addni", "disableitems"};
inline constexpr RecordKind hazard{"addhazard", "platform"};
inline constexpr RecordKind item_spawn{"additem", "ispawn"};
inline constexpr RecordKind tile{"addtile", "platform"};
inline constexpr RecordKind breakable_wall{"addinmap", "breakable_wall"};
inline constexpr RecordKind ambience{"addsrc", "amb"};
inline constexpr RecordKind reverb{"addinmap", "reverb"};
inline constexpr RecordKind eaxreverb{"addinmap", "eaxreverb"};
inline constexpr RecordKind camerawall{"addinmap", "camerawall"};
}  // namespace records

// The tile type a hazard box is sent with.
inline constexpr std::string_view hazard_tile_type = "hazard";

// A destination coordinate left empty: the server picks the point itself.
inline constexpr std::string_view auto_coordinate = "auto";

// The record text of `kind` with `fields`, each exactly as given.
std::string builder_record(RecordKind kind, std::span<const std::string> fields);

}  // namespace protocol
