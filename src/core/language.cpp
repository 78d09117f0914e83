// Language files: lines of a source text, "=" and its translation, stored enciphered in the
// folder "lang". An enciphered file carries the security component's header; a file without it
// is plain. Reads decipher a file with the header and take one without it as it is, so a file
// is never enciphered twice and a plain one still loads before the next start enciphers it.
#include "core/language.hpp"

#include <pybind11/pybind11.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.hpp"
#include "core/language_file.hpp"
#include "core/os_error.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/file_names.hpp"

namespace core {

namespace py = pybind11;
using host::client;

namespace {

py::module_& security() {
    static auto* mod = new py::module_(host::import("security"));   // kept for the process
    return *mod;
}

// A folder, a link or anything else but a regular file at a language file's path counts as no
// file: the language stays untranslated.
bool read_whole(const std::string& path, std::string& out) {
    return read_regular_file(path, out) == 0;
}

bool is_enciphered(const std::string& data) {
    return py::bool_(security().attr("is_encrypted")(py::bytes(data)));
}

// An enciphered language file that does not open (cut, changed, or sealed with another key)
// is moved aside as "<name>.lng.damaged", and the player is told so once; a missing file is
// fetched again at the next start.
void set_damaged_file_aside(const std::string& path) {
    const std::string aside = path + ".damaged";
    if (::rename(path.c_str(), aside.c_str()) != 0) return;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    host::note(host::Note::told, "The language file " + name +
                                     " was damaged. It has been set aside, and the game goes on "
                                     "untranslated.");
}

// The plain text of a language file: "" for a missing or unreadable file, and for an
// enciphered one that does not open with the language key.
std::string plain_language_text(const std::string& path) {
    std::string data;
    if (!read_whole(path, data) || data.empty()) return "";
    if (!is_enciphered(data)) return data;
    try {
        py::bytes plain = security().attr("decrypt_bytes")(py::bytes(data), host::gattr("langkey"));
        return std::string(plain);
    } catch (py::error_already_set& e) {
        if (!e.matches(security().attr("DecryptError"))) throw;
        set_damaged_file_aside(path);
        return "";
    }
}

void load_language() {
    const std::string name = py::str(host::gattr("currentlangfile"));
    const auto path = protocol::language_file_path(name);
    const std::string text = path ? plain_language_text(*path) : std::string();
    py::object t1 = host::gattr("t1");
    py::object t2 = host::gattr("t2");
    for (const LanguageEntry& e : parse_language_text(text)) {
        // Invalid UTF-8 in a file is kept readable rather than failing the whole load.
        t1.attr("append")(py::bytes(e.source).attr("decode")("utf-8", "replace"));
        t2.attr("append")(py::bytes(e.translation).attr("decode")("utf-8", "replace"));
    }
}

void define_language(host::Namespace& ns) {
    host::define(ns, "load_language", &load_language);
}

}  // namespace

std::string language_file_text(const std::string& name) {
    const auto path = protocol::language_file_path(name);
    if (!path) return {};
    try {
        py::object text = client().call("file_get_contents", *path);
        if (py::isinstance<py::str>(text)) return text.cast<std::string>();
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
    return {};
}

void encipher_language_files() {
    if (py::bool_(client().call("file_exists", "lang/.lng"))) {
        client().call("file_delete", "lang/.lng");
    }
    if (!py::bool_(client().call("directory_exists", "lang"))) return;

    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it("lang", ec), end;
    if (ec) raise_os_error(ec.value(), "lang");
    for (; it != end; it.increment(ec)) {
        if (ec) raise_os_error(ec.value(), "lang");
        names.push_back(it->path().filename().string());
    }
    if (ec) raise_os_error(ec.value(), "lang");

    py::object key = host::gattr("langkey");
    for (const std::string& n : names) {
        const std::string path = "lang/" + n;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string data;
        if (!read_whole(path, data) || data.empty() || is_enciphered(data)) continue;
        client().call("file_encrypt", path, key);
    }
}

QL_AT_LOAD_STEP(27, 100, &define_language);

}  // namespace core
