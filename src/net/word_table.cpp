#include "net/word_table.hpp"

#include <string>
#include <unordered_map>

namespace net {

std::span<const Word> words() { return kWordTable; }

const Word* find_word(std::string_view word) {
    // Built on first use; the table never changes afterwards, so readers need no lock.
    static const std::unordered_map<std::string_view, const Word*> index = [] {
        std::unordered_map<std::string_view, const Word*> m;
        m.reserve(std::size(kWordTable) * 2);
        for (const Word& w : kWordTable) m.emplace(w.word, &w);
        return m;
    }();
    const auto it = index.find(word);
    return it == index.end() ? nullptr : it->second;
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
