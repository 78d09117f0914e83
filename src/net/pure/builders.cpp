/*
 * Ties a server word to the record kind it produces, the way its answers are asked and the prompts
 * shown, and turns the answers into record fields. The entries are put together by small helpers
 * and kept in one table for the life of the program. A caller looks a word up with builder_of,
 * asks what the entry says, then passes the answers of a form to form_fields, or one answer of a
 * series at a time to series_field. The lines and boxes stand in the order of the record's fields,
 * so moving one changes what is sent.
 */
#include "net/pure/builders.hpp"

#include <algorithm>
#include <array>

#include "protocol/builder_form.hpp"

namespace net::build {

namespace {

namespace rec = protocol::records;

// The six box lines most forms begin with, their prompts ending in `of`.
#define QL_BOX_FORM(of)                      \
    "minx=enter the left x " of "\n"         \
    "maxx=enter the right x " of "\n"        \
    "miny=enter the minimum y " of "\n"      \
    "maxy=enter the maximum y " of "\n"      \
    "minz=enter the bottom z " of "\n"       \
    "maxz=enter the top z " of

// Has no line break at its end, so a line added after it in a form must bring its own "\n" first.
#define QL_SPEED_LINE "s=enter the speed to move the player to the destination in Milliseconds (1000=1second)"

// The macro argument must be a string literal, since the compiler joins it to its neighbours: the
// first line becomes "minx=enter the left x of safe zone".
constexpr std::string_view kSafeZone = QL_BOX_FORM("of safe zone");

// Written out because the macro puts a blank before its ending, which would leave these shorter
// prompts with a trailing blank.
constexpr std::string_view kNoUse =
    "minx=enter the left x\n"
    "maxx=enter the right x\n"
    "miny=enter the minimum y\n"
    "maxy=enter the maximum y\n"
    "minz=enter the bottom z\n"
    "maxz=enter the top z";

// The fourth prompt ends in "coordinate", as the game has always asked it.
constexpr std::string_view kCoor =
    "minx=enter the left x to disable the coordinates\n"
    "maxx=enter the right x to disable the coordinates\n"
    "miny=enter the minimum y to disable the coordinates\n"
    "maxy=enter the maximum y to disable the coordinate\n"
    "minz=enter the bottom z to disable the coordinates\n"
    "maxz=enter the top z to disable the coordinates";

// Differs from the form above in its prompts alone; the six keys and their order are the same.
constexpr std::string_view kCamer = QL_BOX_FORM("to disable the camera");

// Ten answers. The password and the door sounds are not lines here, because Then::door asks for
// them after the form.
constexpr std::string_view kDoor =
    "x=enter the x of this door\n"
    "mx=enter the mx of this door\n"
    "y=enter the y of this door\n"
    "my=enter the my of this door\n"
    "z=enter the z of this door\n"
    "mz=enter the mz of this door\n"
    "dx=enter the destination x of this door\n"
    "dy=enter the y of the destination\n"
    "dz=enter the z of the destination\n" QL_SPEED_LINE;

// The same ten keys in the same order as the door, but its entry has no follow-up, so these
// answers are the whole record.
constexpr std::string_view kEscalator =
    "x=enter the x of this escalator\n"
    "mx=enter the mx of this escalator\n"
    "y=enter the y of this escalator\n"
    "my=enter the my of this escalator\n"
    "z=enter the z of this escalator\n"
    "mz=enter the mz of this escalator\n"
    "dx=enter the destination x of this escalator\n"
    "dy=enter the y of the destination for this door\n"
    "dz=enter the z of the destination for this door\n" QL_SPEED_LINE;

// The "\n" before "text=" is needed because the box macro ends without one; without it the text
// line would become part of the maxz prompt.
constexpr std::string_view kZone = QL_BOX_FORM("of your zone") "\ntext=enter the text of your zone";

// Here the bounds come late and there is a single z, so code that expects six box answers at the
// front does not fit this form. The last two literals are one prompt: there is no "\n" between
// them.
constexpr std::string_view kAnimal =
    "voicemaxamount=enter voice max amount\n"
    "voiceamount=enter voice min amount\n"
    "minxp=enter min xp\n"
    "maxxp=enter maxxp\n"
    "name=enter name\n"
    "map=enter map\n"
    "voicesound=enter voice sound\n"
    "walktime=enter walk time in ms\n"
    "attack=enter attack, enter 1 to make the animal be attackable, 0 to not\n"
    "getattack=enter 1 if you wand the animal to be hittable, 0 if not\n"
    "mindammage=enter mindamage\n"
    "maxdammage=enter maxdammage\n"
    "painsound=enter pain sound\n"
    "painsoundamount=enter pain sound amount\n"
    "targethitsound=enter targethit sound\n"
    "targethitsoundamount=enter targethitsoundamount\n"
    "deadtime=enter death time\n"
    "stuntime=enter stuntime\n"
    "hitrange=enter hitrange\n"
    "maxhealth=enter maxhealth\n"
    "mintl=enter mintl\n"
    "maxtl=enter maxtl\n"
    "itemspawnname=enter itemspawnname\n"
    "deathsound=enter deathsound\n"
    "deathsoundamount=enter deathsoundamount\n"
    "shoottime=enter shoottime\n"
    "maxobjspawnamount=enter max obj spawn amount\n"
    "minx=enter minx\n"
    "maxx=enter maxx\n"
    "miny=enter miny\n"
    "maxy=enter maxy\n"
    "z=enter z\n"
    "voicetime=enter voice time in milyseconds\n"
    "maxamount=enter maximum spawning of this animal\n"
    "maxwalktime=enter max walk time of this animal\n"
    "spawntime=enter spawn time of this animal in milyseconds, for example, if you write 10000 "
    "the animal will spawn in 10 second";

constexpr std::string_view kSource = QL_BOX_FORM("of this source");

// A sign stands at one point, so it has x, y and z in place of a box.
constexpr std::string_view kSign =
    "x=enter the x of your sign\n"
    "y=enter the y of your sign\n"
    "z=enter the z of your sign\n"
    "text=enter the text of your sign. It will read when players pressed to it.";

constexpr std::string_view kTextSquare =
    "x=enter the x of this text square\n"
    "y=enter the y of this text square\n"
    "z=enter the z of this text square\n"
    "text=enter the text of this text square";

constexpr std::string_view kNoItems =
    "minx=min x\n"
    "maxx=enter maxx\n"
    "miny=enter miny\n"
    "maxy=enter maxy\n"
    "minz=enter minz\n"
    "maxz=enter maxz\n"
    "text=itemname";

// Shared by "buildhazard" and "buildtile", which ask the same box and differ in where the type
// after it comes from: a fixed word or a picker. A change to these lines affects both.
constexpr std::string_view kTile = QL_BOX_FORM("of this tile");

// Eight answers, with the item names following as the ninth field through Then::item_names.
// "additem" fills the same record kind from a form that has the names as its ninth line, so the
// two must keep the same field order.
constexpr std::string_view kItemSpawn =
    "minx=enter the left x of item spawning\n"
    "maxx=enter the right x of item spawning\n"
    "miny=enter the minimum y of item spawning\n"
    "maxy=enter the maximum y of item spawning\n"
    "minz=enter the bottom z of this item spawning\n"
    "maxz=enter the top z of this item spawning\n"
    "objtime=Enter millysecond of item spawning. 1000 is 1 second, note.\n"
    "objamount=Enter ENter obj amount should be spawned";

// The wall type is not asked here. It is put between maxz and respawn by form_fields, which counts
// on the six box lines staying first.
constexpr std::string_view kBreakableWall =
    QL_BOX_FORM("of this breakable_wall") "\n"
    "respawn=enter after how many milliseconds the wall should respawn after destroyed\n"
    "health=enter health";

// The last line, "text", is the list field of its entry, where ":" separates item names. The
// amount prompt is split over two literals but is one line of the form.
constexpr std::string_view kAddItem =
    "minx=minx\n"
    "maxx=enter maxx\n"
    "miny=miny\n"
    "maxy=enter maxy\n"
    "minz=enter minz\n"
    "maxz=enter maxz\n"
    "time=spawntime\n"
    "amount=enter amount. Note. Try to set normal, if there's have error, example if you wrote 3 "
    "if it'll spawn 4 write 2 for spawn 3\n"
    "text=itemname";

constexpr std::string_view kAmbience = QL_BOX_FORM("of this ambience");

// Eighteen lines: the box and twelve reverb values. The defaults are prompt text for the builder
// to read; nothing here fills them in for an empty answer.
constexpr std::string_view kReverb =
    QL_BOX_FORM("of reverb") "\n"
    "density=enter density, default is 1.0\n"
    "diffusion=enter diffusion, default is 1.0\n"
    "gain=enter gain, default is 0.32\n"
    "gainhf=enter gainhf, default is 0.89\n"
    "decay_time=enter decay time, default is 1.49\n"
    "hfratio=enter hfratio, default is 0.83\n"
    "reflections_gain=enter reflections gain, default is 0.05\n"
    "reflections_delay=enter reflections delay, default is 0.007\n"
    "late_reverb_gain=enter late reverb gain, default is 1.26\n"
    "late_reverb_delay=enter late reverb delay, default is 0.011\n"
    "air_absorption_gainhf=enter air absorption gainhf, default is 0.994\n"
    "room_rolloff_factor=enter room rolloff factor, default is 0.0";

// Twenty-eight lines, the box and twenty-two values. Several keys match those of the reverb form,
// but new ones stand between them, so the positions of the two records are not interchangeable.
constexpr std::string_view kEaxReverb =
    QL_BOX_FORM("of eaxreverb") "\n"
    "density=enter density, default is 1.0\n"
    "diffusion=enter diffusion, default is 1.0\n"
    "gain=enter gain, default is 0.32\n"
    "gainhf=enter gainhf, default is 0.89\n"
    "gainlf=enter gainlf, default is 1.0\n"
    "decay_time=enter decay time, default is 1.49\n"
    "hfratio=enter decay hfratio, default is 0.83\n"
    "lfratio=enter decay lfratio, default is 1.0\n"
    "reflections_gain=enter reflections gain, default is 0.05\n"
    "reflections_delay=enter reflections delay, default is 0.007\n"
    "reflections_pan=enter reflections pan, default is 0.0\n"
    "late_eaxreverb_gain=enter late eaxreverb gain, default is 1.26\n"
    "late_eaxreverb_delay=enter late eaxreverb delay, default is 0.011\n"
    "late_eaxreverb_pan=enter late eaxreverb pan, default is 0.0\n"
    "echo_time=enter echo time, default is 0.25\n"
    "echo_depth=enter echo depth, default is 0.0\n"
    "modulation_time=enter modulation time, default is 0.25\n"
    "modulation_depth=enter modulation depth, default is 0.0\n"
    "air_absorption_gainhf=enter air absorption gainhf, default is 0.994\n"
    "hfreference=enter hfreference, default is 5000.0\n"
    "lfreference=enter lfreference, default is 250.0\n"
    "room_rolloff_factor=enter room rolloff factor, default is 0.0";

constexpr std::string_view kCamera =
    "camera=type 1 if you want the camera to pass through walls, 0 otherwise";

#undef QL_BOX_FORM
#undef QL_SPEED_LINE

// The plain boxes of the travel points; `coordinate` is how their destination is read.
constexpr std::array<SeriesBox, 11> travel_boxes(Field coordinate) {
    // The outer two braces open the std::array and the plain array inside it; the third opens the
    // first box. Eleven boxes must be listed, as a shorter list would still compile and leave
    // empty prompts at the end.
    return {{{Field::bound, "enter the left x of this travelpoint"},
             {Field::bound, "enter the right x of this travelpoint"},
             {Field::bound, "enter the minimum y of this travelpoint"},
             {Field::bound, "enter the maximum y of this travelpoint"},
             {Field::bound, "enter the bottom z of this travelpoint"},
             {Field::bound, "enter the top z of this travelpoint"},
             {Field::destination, "enter the map this travelpoint should move you to"},
             {coordinate, "enter the destination x"},
             {coordinate, "enter the destination y"},
             {coordinate, "enter the destination z"},
             {Field::text, "enter the text this travelpoint should speak when moving the player"}}};
}

// A destination coordinate typed here goes through the caller's number conversion, while kTravel
// below passes it on as typed. An empty one becomes the auto word in both.
constexpr auto kAutoTravel = travel_boxes(Field::number_coordinate);
constexpr auto kTravel = travel_boxes(Field::typed_coordinate);

// Follows the travel points up to the destination z, then ends in two text boxes, whose answers
// may be empty without cancelling the word.
constexpr std::array<SeriesBox, 12> kReward{{
    {Field::bound, "enter the left x of this revard"},
    {Field::bound, "enter the right x of this revard"},
    {Field::bound, "enter the minimum y of this revard"},
    {Field::bound, "enter the maximum y of this revard"},
    {Field::bound, "enter the bottom z of this revard"},
    {Field::bound, "enter the top z of this revard"},
    {Field::destination, "enter the map this revard should move you to"},
    {Field::typed_coordinate, "enter the destination x"},
    {Field::typed_coordinate, "enter the destination y"},
    {Field::typed_coordinate, "enter the destination z"},
    {Field::text, "itemname"},
    {Field::text, "amount"},
}};

// The base of every entry. Builder gives `record` no default, so setting it here keeps an entry
// from carrying an undefined kind. The word and the spec are kept as views and must outlive the
// table, which literals and the constants above do.
Builder asking(std::string_view word, Ask ask, protocol::RecordKind kind, std::string_view spec) {
    Builder b;
    b.word = word;
    b.ask = ask;
    b.record = kind;
    b.spec = spec;
    return b;
}

// Leaving out `then` makes the answers of the form the whole record.
Builder form(std::string_view word, protocol::RecordKind kind, std::string_view spec,
             Then then = Then::nothing) {
    Builder b = asking(word, Ask::form, kind, spec);
    b.then = then;
    return b;
}

// The spec stays empty because the prompts are in the boxes. The span does not own them, so pass
// an array that lives as long as the table, never a temporary one.
Builder series(std::string_view word, protocol::RecordKind kind,
               std::span<const SeriesBox> boxes, bool sound_choice) {
    Builder b = asking(word, Ask::series, kind, {});
    b.boxes = boxes;
    b.sound_choice = sound_choice;
    return b;
}

// Takes the entry by value and returns the changed copy, so it can wrap a call to form. `field`
// must be spelled as a key of the form, as "text" is in kAddItem.
Builder with_list(Builder b, std::string_view field) {
    b.list_field = field;
    return b;
}

Builder events_on_cancel(Builder b) {
    b.events_on_cancel = true;
    return b;
}

// Built on the first call and constant from then on, so spans and pointers into it stay valid.
// Being local to the function, it is also ready for a caller that runs during static
// initialisation. Words must be unique, as a lookup stops at the first match.
const std::vector<Builder>& table() {
    static const std::vector<Builder> t = {
        asking("buildmapmusic", Ask::music, rec::music, "type music name with format"),
        form("builddoor", rec::door, kDoor, Then::door),
        form("buildescalator", rec::escalator, kEscalator),
        form("buildsafezone", rec::safezone, kSafeZone),
        form("builddontuse", rec::notuse, kNoUse),
        form("buildcoor", rec::coor, kCoor),
        form("buildcamer", rec::camer, kCamer),
        form("buildzone", rec::zone, kZone),
        form("buildanimalspawn", rec::animal, kAnimal),
        series("buildatpoint", rec::autotravelpoint, kAutoTravel, true),
        series("buildtpoint", rec::travelpoint, kTravel, false),
        series("buildrevard", rec::reward, kReward, false),
        form("buildsrc", rec::source, kSource, Then::source_ambience),
        form("buildsign", rec::sign, kSign),
        form("buildtext_square", rec::text_square, kTextSquare),
        form("buildni", rec::disable_items, kNoItems),
        form("buildhazard", rec::hazard, kTile, Then::hazard),
        form("itemspawninput", rec::item_spawn, kItemSpawn, Then::item_names),
        form("buildtile", rec::tile, kTile, Then::tile_type),
        form("buildbreakable_wall", rec::breakable_wall, kBreakableWall, Then::wall_type),
        events_on_cancel(form("buildreverb", rec::reverb, kReverb)),
        events_on_cancel(form("buildcamera", rec::camerawall, kCamera)),
        events_on_cancel(form("buildeaxreverb", rec::eaxreverb, kEaxReverb)),
        with_list(form("additem", rec::item_spawn, kAddItem), "text"),
        form("buildamb", rec::ambience, kAmbience, Then::ambience),
    };
    return t;
}

}  // namespace

std::span<const Builder> builders() { return table(); }

// The pointer refers to the table's own entry: the caller does not free it and may keep it.
const Builder* builder_of(std::string_view word) {
    for (const Builder& b : table()) {
        if (b.word == word) return &b;
    }
    return nullptr;
}

// Parses the spec anew on each call and keeps the names, dropping the prompts. For kSign the
// result is x, y, z, text.
std::vector<std::string> form_keys(std::string_view spec) {
    std::vector<std::string> keys;
    for (protocol::FormField& f : protocol::read_form(spec)) keys.push_back(std::move(f.name));
    return keys;
}

// `answers` is a copy of the caller's list, or the list itself when moved in, and grows in place.
// A breakable wall with eight answers and one added type gives nine fields: the box at 0 to 5, the
// type at 6, respawn at 7 and health at 8.
std::vector<std::string> form_fields(const Builder& b, std::vector<std::string> answers,
                                     std::span<const std::string> added) {
    constexpr std::size_t box_fields = 6;
    // The smaller of the two counts keeps the insertion point inside the list: with four answers
    // the type goes to the end, where position 6 would be past it and undefined.
    const std::size_t at =
        b.then == Then::wall_type ? std::min(box_fields, answers.size()) : answers.size();
    answers.insert(answers.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return answers;
}

// The empty answer is let through before answer_refused sees it, because some fields accept it and
// series_field decides that by kind.
bool breaks_record(std::string_view answer) {
    return !answer.empty() && protocol::answer_refused(answer);
}

// No value means the whole word is cancelled, which is different from an empty string, a valid
// field for Field::text. `number` must hold a function: it is called for a bound or a
// number_coordinate that is not empty, and an empty std::function would throw.
std::optional<std::string> series_field(Field f, std::string_view answer,
                                        const NumberText& number) {
    // Comes before the switch so that it covers every kind of field, free text included.
    if (breaks_record(answer)) return std::nullopt;
    const bool empty = answer.empty();
    switch (f) {
        case Field::bound:
            if (empty) return std::nullopt;
            return number(answer);
        case Field::destination:
            if (empty) return std::nullopt;
            return std::string(answer);
        case Field::typed_coordinate:
            return empty ? std::string(protocol::auto_coordinate) : std::string(answer);
        case Field::number_coordinate:
            return empty ? std::string(protocol::auto_coordinate) : number(answer);
        case Field::text:
            return std::string(answer);
    }
    // Reached just for a value outside the enum. With no default case, compilers can warn when a
    // new Field is not handled above.
    return std::nullopt;
}

}  // namespace net::build
