// Form descriptions of the builder's input boxes: one "name=prompt" line per field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace protocol {

struct FormField {
    std::string name;
    std::string prompt;
};

// The fields of a form description, in the order of its lines. Tabs are dropped first; lines
// are cut at line feeds. The name is the text before the first "=", the prompt the rest of the
// line (a speed prompt such as "(1000=1second)" keeps its own "="); a line without "=" is a
// name with an empty prompt.
std::vector<FormField> read_form(std::string_view spec);

// True for an answer the form does not take: the empty text, or one holding ":", a carriage
// return or a line feed, any of which would break the record the answers are sent in.
bool answer_refused(std::string_view answer);

// The same for an answer that is a list of names joined by ":": the ":" is taken, the empty
// text and a line break are not.
bool list_answer_refused(std::string_view answer);

}  // namespace protocol
