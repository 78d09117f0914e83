#include "core/startup_text.hpp"

#include <cerrno>
#include <cmath>

namespace core {

const char* const kAudioConfigText =
    "[General]\nsources=100000\nslots=100000\n\n[decoder]\nhq-mode=true";

WindowTitles window_titles(std::string_view version, bool developer) {
    const std::string tail = std::string("quorland:-Version ") + std::string(version) +
                             ". By kestrow.";
    if (!developer) return {tail, tail};
    return {"Developer client " + tail, "developer client " + tail};
}

bool usable_gain(double gain) { return std::isfinite(gain) && gain >= 0.0; }

std::string web_address(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string out(base);
    out += path;
    return out;
}

}  // namespace core
