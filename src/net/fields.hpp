// Field vectors kept from one message for the next, so that cutting a message at its blanks
// costs no allocation on the hot channels (the command words, the positions).
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "protocol/split.hpp"

namespace net {

// A handler may run a screen that takes messages itself, so a vector is taken out while a
// message uses it and given back after. Touched with the GIL held.
class Fields {
public:
    Fields() {
        auto& s = spare();
        if (!s.empty()) {
            v_ = std::move(s.back());
            s.pop_back();
        }
    }
    ~Fields() {
        auto& s = spare();
        if (s.size() < 8 && v_.capacity() <= 256) s.push_back(std::move(v_));
    }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // `text` cut at its blanks, into the kept vector.
    std::vector<std::string_view>& of(std::string_view text) {
        protocol::split(text, ' ', v_);
        return v_;
    }
    // Gives back a vector that was moved out of this one (a message that held it has ended).
    void take_back(std::vector<std::string_view>&& v) { v_ = std::move(v); }

private:
    static std::vector<std::vector<std::string_view>>& spare() {
        static auto* s = new std::vector<std::vector<std::string_view>>();
        return *s;
    }
    std::vector<std::string_view> v_;
};

}  // namespace net
