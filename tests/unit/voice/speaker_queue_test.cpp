#include "voice/chat/speaker_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/chat/voice_rules.hpp"

namespace {

using voice::SpeakerQueue;

// A stand-in decoder: the frame of packet "pN" is the one sample N, so that a frame shows which
// packet it was decoded from.
std::vector<SpeakerQueue::Frame> frames_of(const std::vector<std::string>& packets) {
    std::vector<SpeakerQueue::Frame> out;
    for (const auto& p : packets) {
        out.push_back({static_cast<std::int16_t>(std::stoi(p.substr(1)))});
    }
    return out;
}

void push_range(SpeakerQueue& q, int from, int to) {
    for (int i = from; i < to; ++i) EXPECT_EQ(q.push("p" + std::to_string(i)), 0u);
}

std::vector<std::string> names(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("p" + std::to_string(i));
    return out;
}

TEST(SpeakerQueue, ABatchTakesExactlyThePacketsQueuedThen) {
    SpeakerQueue q;
    push_range(q, 0, 20);
    const auto first = q.take();
    EXPECT_EQ(first.packets, names(0, 20));
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.taken(), 20u);
    // What arrives while the first batch plays is the next batch, and only that; the taken
    // count grows until the player's queue has lost them.
    push_range(q, 20, 23);
    const auto second = q.take();
    EXPECT_EQ(second.packets, names(20, 23));
    EXPECT_EQ(q.taken(), 23u);
    q.taken_removed();
    EXPECT_EQ(q.taken(), 0u);
}

TEST(SpeakerQueue, FramesDecodedAheadStayWithTheirPackets) {
    SpeakerQueue q;
    push_range(q, 0, 5);
    auto todo = q.undecoded();
    EXPECT_EQ(todo.seq, 0u);
    q.keep_decoded(todo.seq, frames_of(todo.packets));
    push_range(q, 5, 8);
    todo = q.undecoded();
    EXPECT_EQ(todo.packets, names(5, 8));   // only what has no frame yet
    // A batch taken while those are being decoded: their frames come back too late and are
    // not kept for the packets that follow.
    const auto batch = q.take();
    EXPECT_EQ(batch.packets, names(0, 8));
    EXPECT_EQ(batch.ahead, frames_of(names(0, 5)));
    push_range(q, 8, 10);
    q.keep_decoded(todo.seq, frames_of(todo.packets));
    EXPECT_EQ(q.undecoded().packets, names(8, 10));
    EXPECT_TRUE(q.take().ahead.empty());
}

TEST(SpeakerQueue, TheBoundDropsTheOldestWithTheirFrames) {
    SpeakerQueue q;
    const int bound = static_cast<int>(voice::kQueuePackets);
    push_range(q, 0, bound);
    auto todo = q.undecoded();
    q.keep_decoded(todo.seq, frames_of(std::vector<std::string>(todo.packets.begin(),
                                                                todo.packets.begin() + 3)));
    EXPECT_EQ(q.push("p" + std::to_string(bound)), 1u);
    EXPECT_EQ(q.push("p" + std::to_string(bound + 1)), 1u);
    EXPECT_EQ(q.size(), voice::kQueuePackets);
    const auto batch = q.take();
    EXPECT_EQ(batch.packets.front(), "p2");
    EXPECT_EQ(batch.packets.back(), "p" + std::to_string(bound + 1));
    EXPECT_EQ(batch.ahead, frames_of({"p2"}));   // the frames of p0 and p1 went with them
}

TEST(SpeakerQueue, Keeps250PacketsAndThe251stDropsTheOldest) {
    // 250 packets of 40 ms are kept whole; the next one pushes out exactly the first.
    SpeakerQueue q;
    push_range(q, 0, 250);
    EXPECT_EQ(q.size(), 250u);
    EXPECT_EQ(q.push("p250"), 1u);
    EXPECT_EQ(q.size(), 250u);
    EXPECT_EQ(q.take().packets, names(1, 251));
}

TEST(SpeakerQueue, AClearForgetsPacketsFramesAndTheTaken) {
    SpeakerQueue q;
    push_range(q, 0, 3);
    q.take();
    push_range(q, 3, 6);
    const auto todo = q.undecoded();
    q.clear();
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.taken(), 0u);
    push_range(q, 6, 7);
    q.keep_decoded(todo.seq, frames_of(todo.packets));   // frames of cleared packets
    EXPECT_EQ(q.undecoded().packets, names(6, 7));
}

}  // namespace
