// The packets queued for one speaker on the voice worker's side (beside the player's
// audio_buffer2), the first of them decoded ahead, and the batches taken from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace voice {

class SpeakerQueue {
public:
    using Frame = std::vector<std::int16_t>;

    // A batch: the packets queued when it was taken, and the first of them decoded ahead.
    struct Batch {
        std::vector<std::string> packets;
        std::vector<Frame> ahead;
    };

    // The packets that wait to be decoded ahead, `seq` numbering the first of them.
    struct Undecoded {
        std::uint64_t seq = 0;
        std::vector<std::string> packets;
    };

    std::size_t size() const { return packets_.size(); }

    // A packet the player's queue already held when the worker began to serve it, as it is.
    void adopt(std::string packet) { packets_.push_back(std::move(packet)); }

    // A packet queued. Past kQueuePackets (10 s of speech) the oldest packets go, behind those
    // already taken; the number that went, which stand in audio_buffer2 right after the taken.
    std::size_t push(std::string packet);

    // The batch is the packets queued now; exactly those leave the queue, and count as taken
    // until the player's queue has lost them too.
    Batch take();

    // Everything forgotten, as the player's queue is emptied.
    void clear();

    // The packets taken and not yet removed from the head of audio_buffer2.
    std::size_t taken() const { return taken_; }
    void taken_removed() { taken_ = 0; }

    Undecoded undecoded() const;
    // Frames decoded from undecoded() packets numbered from `seq`, in order: each is kept only
    // while its packet is still queued and is the next one without a frame.
    void keep_decoded(std::uint64_t seq, std::vector<Frame> frames);

private:
    std::deque<std::string> packets_;
    // The first packets decoded ahead, one frame each, in order: while speech comes in, the
    // worker decodes what has arrived every 20 ms, so a batch that becomes playable has little
    // left to decode. `first_seq_` numbers packets_.front(); a frame is kept only for the packet
    // it was decoded from.
    std::deque<Frame> decoded_;
    std::uint64_t first_seq_ = 0;
    std::size_t taken_ = 0;          // at the head of audio_buffer2, to be removed
};

}  // namespace voice
