// The language files in "lang": the start-up pass that enciphers the plain ones.
#pragma once

namespace core {

// Deletes "lang/.lng"; then, when the folder "lang" exists, enciphers in place with g.langkey
// every regular, non-empty file in it that is not enciphered yet, in the order of the folder
// listing. A failure of the cipher or of the listing passes to the caller.
void encipher_language_files();

}  // namespace core
