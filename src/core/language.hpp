// The language files in "lang": the start-up pass that enciphers the plain ones, and the whole
// text of one of them.
#pragma once

#include <string>

namespace core {

// The text of the language file of `name` as file_get_contents reads it (deciphered), or the
// empty text when the name is no plain file name (protocol/file_names.hpp) or the file cannot
// be read. A hand-over or an interrupt passes through; any other failure of the read gives "".
std::string language_file_text(const std::string& name);

// Deletes "lang/.lng"; then, when the folder "lang" exists, enciphers in place with g.langkey
// every regular, non-empty file in it that is not enciphered yet, in the order of the folder
// listing. A failure of the cipher or of the listing passes to the caller.
void encipher_language_files();

}  // namespace core
