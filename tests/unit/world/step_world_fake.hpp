// A column of cells for the jump and fall rules: plain numbers, a tile word per height, and a
// log of what was played and sent.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace steptest {

struct Column {
    std::map<int, std::string> tiles;   // height -> tile word; missing heights hold no tile
    int z = 0;
    int x = 3, y = 4;
    std::vector<std::string> log;       // "play <name>" and "send <channel> <text>"

    std::string tile() {
        auto it = tiles.find(z);
        return it == tiles.end() ? std::string() : it->second;
    }
    std::string position() {
        return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z);
    }
    void change_z(int by) { z += by; }
    void play(const std::string& s) { log.push_back("play " + s); }
    void send(int ch, const std::string& t) {
        log.push_back("send " + std::to_string(ch) + " " + t);
    }
};

}  // namespace steptest
