/*
 * Keeps a speaker's packets and the frames decoded ahead of them in step through one running
 * sequence number. Packets are copied out with their number, decoded elsewhere and handed back
 * under it, so a frame whose packet has left meanwhile is dropped.
 */
#include "voice/chat/speaker_queue.hpp"

#include <algorithm>
#include <iterator>

#include "voice/chat/voice_rules.hpp"

namespace voice {

std::size_t SpeakerQueue::push(std::string packet) {
    packets_.push_back(std::move(packet));
    if (packets_.size() <= kQueuePackets) return 0;
    // More than one can be over, since adopt() checks no limit.
    const std::size_t extra = packets_.size() - kQueuePackets;
    packets_.erase(packets_.begin(), packets_.begin() + static_cast<std::ptrdiff_t>(extra));
    // Frames belong to the front packets: with 2 packets over and 3 frames, 2 frames go and the
    // third still fits the new front.
    const std::size_t frames = std::min(extra, decoded_.size());
    decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<std::ptrdiff_t>(frames));
    first_seq_ += extra;
    return extra;
}

SpeakerQueue::Batch SpeakerQueue::take() {
    Batch batch;
    batch.packets.assign(std::make_move_iterator(packets_.begin()),
                         std::make_move_iterator(packets_.end()));
    batch.ahead.assign(std::make_move_iterator(decoded_.begin()),
                       std::make_move_iterator(decoded_.end()));
    first_seq_ += packets_.size();
    packets_.clear();
    decoded_.clear();
    taken_ += batch.packets.size();
    return batch;
}

void SpeakerQueue::clear() {
    // The numbering runs on instead of restarting, or late frames could match new packets.
    first_seq_ += packets_.size();
    packets_.clear();
    decoded_.clear();
    taken_ = 0;
}

SpeakerQueue::Undecoded SpeakerQueue::undecoded() const {
    Undecoded out;
    out.seq = first_seq_ + decoded_.size();
    out.packets.assign(packets_.begin() + static_cast<std::ptrdiff_t>(decoded_.size()),
                       packets_.end());
    return out;
}

void SpeakerQueue::keep_decoded(std::uint64_t seq, std::vector<Frame> frames) {
    for (auto& f : frames) {
        // With first_seq_ 11, no frames and two packets, frames numbered from 10 lose the first
        // and keep 11 and 12.
        if (seq == first_seq_ + decoded_.size() && decoded_.size() < packets_.size()) {
            decoded_.push_back(std::move(f));
        }
        ++seq;
    }
}

}  // namespace voice
