// The screen reader's per-user settings tree and the installation of the game's key map into
// it: plain C++, no Python.
//
// Layout, under the per-user application-data folder:
//     Freedom Scientific/JAWS/<version>/Settings/<language>/
// A version is every folder of the JAWS folder; a language is every entry of a version's
// Settings folder, files included, except "VoiceProfiles" and "Notifications". Listings keep
// the order in which the folder gives its entries. No failure of the file system leaves these
// functions as an exception.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace web::jaws {

namespace fs = std::filesystem;

fs::path jaws_folder(const fs::path& appdata);
fs::path language_folder(const fs::path& appdata, const std::string& version,
                         const std::string& language);

// Names of the version folders; empty when the JAWS folder cannot be listed.
std::vector<std::string> installed_versions(const fs::path& appdata);
// Names of the languages of one version; empty when its Settings folder cannot be listed.
std::vector<std::string> user_languages(const fs::path& appdata, const std::string& version);

// Copies `source` to `target` whole: into a temporary file beside the target, then renamed
// over it, so a reader never sees half a key map. False on any failure, leaving the target
// as it was.
bool copy_replacing(const fs::path& source, const fs::path& target);

// The silent installation into one language folder: nothing when nothing exists at the
// folder's path; otherwise `source` is copied in as "quorland.jkm" and, for a developer client,
// also as "python.jkm" (skipped when the first copy failed). True when the first copy was made.
bool install_quietly(const fs::path& appdata, const std::string& version,
                     const std::string& language, const fs::path& source, bool developer);

// The installation into the one language folder the player chose: `source` is copied in as
// "quorland.jkm" and then removed from where it was.
enum class Installed { done, no_such_language, copy_failed };
Installed install_chosen(const fs::path& appdata, const std::string& version,
                         const std::string& language, const fs::path& source);
// The message box text that reports an outcome; empty for `done`.
std::string installed_message(Installed outcome);

// The questions of the interactive installer, answered by whoever runs it.
class Dialogue {
public:
    virtual ~Dialogue() = default;
    virtual std::string ask(const std::string& prompt) = 0;     // one typed line
    virtual void show(const std::string& text) = 0;             // a message box
    virtual std::vector<std::string> versions() = 0;
    virtual std::vector<std::string> languages(const std::string& version) = 0;
    virtual void install(const std::string& language, const std::string& version) = 0;
};

// Asks whether the screen reader is used, which version and which language, and installs the
// key map there through the dialogue; every wrong answer ends it with its message.
void run_interactive(Dialogue& d);

}  // namespace web::jaws
