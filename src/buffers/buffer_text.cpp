/*
 * Assembles the spoken and exported texts from plain values alone, so callers convert Python
 * objects first.
 */
#include "buffers/buffer_text.hpp"

namespace buffers {

std::string focused_status(const std::string& name, bool muted, std::size_t position,
                           std::size_t count, bool repeat_position) {
    std::string text = name + ".";
    if (muted) text += " Muted.";
    // Returning here keeps an empty buffer from being announced as "1 of 0".
    if (count == 0) return text + " Empty.";
    const std::string p = std::to_string(position + 1);
    // Position 2 of 5 in "chat" gives "chat. 3 of 3 of 5".
    if (repeat_position) text += " " + p + " of";
    return text + " " + p + " of " + std::to_string(count);
}

std::string export_block(const std::string& date, const std::string& time,
                         const std::vector<std::string>& items) {
    std::string block = "\nexported at " + date + " at " + time;
    for (const auto& item : items) {
        // A line end inside an item is kept, so one message may span several lines.
        block += '\n';
        block += item;
    }
    return block;
}

std::string total_prefix(std::size_t count) { return std::to_string(count) + " total items, "; }

}  // namespace buffers
