#include "net/word_table.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace net {

std::span<const Word> words() { return kWordTable; }

namespace {

// The words by a hash of their text: open addressing in a power-of-two table at most a
// quarter full, so a look-up is one hash of the word and, nearly always, one comparison.
class WordIndex {
public:
    WordIndex() {
        for (std::size_t i = 0; i < std::size(kWordTable); ++i) {
            std::size_t at = hash(kWordTable[i].word) & kMask;
            while (slots_[at] != kEmpty) at = (at + 1) & kMask;
            slots_[at] = static_cast<std::uint16_t>(i);
        }
    }

    const Word* find(std::string_view word) const {
        for (std::size_t at = hash(word) & kMask;; at = (at + 1) & kMask) {
            const std::uint16_t i = slots_[at];
            if (i == kEmpty) return nullptr;
            if (kWordTable[i].word == word) return &kWordTable[i];
        }
    }

private:
    static constexpr std::size_t kSize = 1024;
    static constexpr std::size_t kMask = kSize - 1;
    static constexpr std::uint16_t kEmpty = 0xFFFF;
    static_assert(std::size(kWordTable) * 4 <= kSize, "the word index is more than a quarter full");

    // The length and the first and last eight bytes (fewer for a shorter word, overlapping
    // for one of eight to sixteen), mixed by multiplication: a look-up costs the same for any
    // length. Words alike in those bytes only share a run of slots; the comparison decides.
    static std::size_t hash(std::string_view s) {
        const std::size_t n = s.size();
        std::uint64_t a = 0, b = 0;
        if (n >= 8) {
            std::memcpy(&a, s.data(), 8);
            std::memcpy(&b, s.data() + n - 8, 8);
        } else if (n > 0) {
            std::memcpy(&a, s.data(), n);
        }
        std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n;
        h *= 0x165667B19E3779F9ull;
        return static_cast<std::size_t>(h >> 40);
    }

    std::array<std::uint16_t, kSize> slots_ = make_empty();
    static constexpr std::array<std::uint16_t, kSize> make_empty() {
        std::array<std::uint16_t, kSize> a{};
        a.fill(kEmpty);
        return a;
    }
};

}  // namespace

const Word* find_word(std::string_view word) {
    // Built on first use; the table never changes afterwards, so readers need no lock.
    static const WordIndex index;
    return index.find(word);
}

bool condition_holds(Condition c, std::size_t n, std::size_t field1_size, bool host_flag) {
    switch (c) {
        case Condition::none: return true;
        case Condition::more_than_1: return n > 1;
        case Condition::more_than_2: return n > 2;
        case Condition::more_than_5: return n > 5;
        case Condition::at_least_2: return n >= 2;
        case Condition::at_least_4: return n >= 4;
        case Condition::at_least_11: return n >= 11;
        case Condition::at_least_15: return n >= 15;
        case Condition::field1_longer_than_1: return n > 1 && field1_size > 1;
        case Condition::can_move:
        case Condition::pinging: return host_flag;
    }
    return false;
}

}  // namespace net
