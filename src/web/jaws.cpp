/*
 * Finds the JAWS versions and languages in an application data folder and copies a key map into
 * the settings folder of a chosen language. One install function only copies, the other also
 * removes the source afterwards. run_interactive is a question-and-answer front end that takes its
 * lists and its install step from the Dialogue passed in, and stops at the first answer that fails
 * its check.
 */
#include "web/jaws.hpp"

#include <system_error>

#include "core/file_io.hpp"
#include "web/web_text.hpp"

namespace web::jaws {

namespace {

// Every entry name of a folder in listing order, or nothing when it cannot be listed whole.
bool list_folder(const fs::path& folder, std::vector<fs::directory_entry>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        out.push_back(*it);
    }
    // A failed increment makes the iterator equal to the end, so the loop simply stops; this last
    // test tells a broken listing from a finished one. On failure `out` may already hold entries,
    // which the callers discard.
    return !ec;
}

}  // namespace

fs::path jaws_folder(const fs::path& appdata) {
    return appdata / "Freedom Scientific" / "JAWS";
}

// Version 2024 and language enu give Freedom Scientific/JAWS/2024/Settings/enu below `appdata`.
fs::path language_folder(const fs::path& appdata, const std::string& version,
                         const std::string& language) {
    return jaws_folder(appdata) / version / "Settings" / language;
}

std::vector<std::string> installed_versions(const fs::path& appdata) {
    std::vector<fs::directory_entry> entries;
    if (!list_folder(jaws_folder(appdata), entries)) return {};
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::error_code ec;
        if (e.is_directory(ec)) out.push_back(e.path().filename().string());
    }
    return out;
}

std::vector<std::string> user_languages(const fs::path& appdata, const std::string& version) {
    std::vector<fs::directory_entry> entries;
    if (!list_folder(jaws_folder(appdata) / version / "Settings", entries)) return {};
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::string n = e.path().filename().string();
        // Skipped so that these two are not offered as languages.
        if (n == "VoiceProfiles" || n == "Notifications") continue;
        out.push_back(std::move(n));
    }
    return out;
}

bool copy_replacing(const fs::path& source, const fs::path& target) {
    std::string data;
    // The source is read whole first, so an unreadable one leaves the target untouched.
    if (core::read_regular_file(source.string(), data) != 0) return false;
    // The screen reader, not only the player, reads the key map.
    return core::write_file_atomic(target.string(), data, 0644) == 0;
}

bool install_quietly(const fs::path& appdata, const std::string& version,
                     const std::string& language, const fs::path& source, bool developer) {
    const fs::path folder = language_folder(appdata, version, language);
    std::error_code ec;
    // The folder is not created here; one that cannot be examined counts as absent too.
    if (!fs::exists(folder, ec)) return false;
    if (!copy_replacing(source, folder / "quorland.jkm")) return false;
    // This second copy is optional: its failure does not change the result.
    if (developer) copy_replacing(source, folder / "python.jkm");
    return true;
}

Installed install_chosen(const fs::path& appdata, const std::string& version,
                         const std::string& language, const fs::path& source) {
    const fs::path folder = language_folder(appdata, version, language);
    std::error_code ec;
    if (!fs::exists(folder, ec)) return Installed::no_such_language;
    if (!copy_replacing(source, folder / "quorland.jkm")) return Installed::copy_failed;
    // The source goes last, so a failed copy still leaves it for another try. remove gives false
    // when there was nothing to delete, so `done` means this call took the source away.
    if (!fs::remove(source, ec) || ec) return Installed::copy_failed;
    return Installed::done;
}

std::string installed_message(Installed outcome) {
    switch (outcome) {
        case Installed::no_such_language:
            return "Your JAWS installation doesn't support this language.";
        case Installed::copy_failed:
            return "An error occurred while copying the script file.";
        case Installed::done:
            break;
    }
    return "";
}

void run_interactive(Dialogue& d) {
    std::string answer = d.ask("Are you using Jaws? (write y/n): ");
    if (answer != "y" && answer != "Y") {
        d.show(
            "Script installation skipped since you're not using JAWS. If you don't want to see "
            "this screen whenever you open the game, you can disable it in options menu.");
        return;
    }
    const std::vector<std::string> versions = d.versions();
    if (versions.empty()) {
        d.show("No installed JAWS versions found.");
        return;
    }
    const std::optional<long long> number = parse_whole_number(d.ask(version_prompt(versions)));
    if (!number) {
        d.show("Invalid input. Please enter a valid version number.");
        return;
    }
    // Checked before the cast, because 0 would turn into a huge index. With 3 versions the answers
    // 1 to 3 are taken, and 3 picks versions[2].
    if (*number < 1 || *number > static_cast<long long>(versions.size())) {
        d.show("Invalid version number.");
        return;
    }
    const std::string& version = versions[static_cast<size_t>(*number - 1)];
    const std::vector<std::string> languages = d.languages(version);
    const std::string language = d.ask(language_prompt(version, languages));
    // The answer must equal a listed name exactly, case included; with an empty list every answer
    // is refused.
    for (const std::string& l : languages) {
        if (l == language) {
            d.install(language, version);
            d.show("JAWS script installation complete!");
            return;
        }
    }
    d.show("Invalid language selection.");
}

}  // namespace web::jaws
