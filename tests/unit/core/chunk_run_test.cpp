// Jobs cut from one piece of work, run on the helpers and the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/chunk_run.hpp"

namespace {

using core::ChunkRun;

TEST(ChunkRun, EveryJobRunsOnceAndIsDoneWhenWaitedFor) {
    for (size_t count : {0, 1, 2, 37, 500}) {
        std::vector<std::atomic<int>> runs(count);
        std::vector<int> results(count, -1);
        const ChunkRun::Job job = [&](size_t i) {
            runs[i].fetch_add(1);
            results[i] = static_cast<int>(i * i);
        };
        {
            ChunkRun run(count, job);
            for (size_t i = 0; i < count; ++i) {
                run.wait(i);
                ASSERT_EQ(results[i], static_cast<int>(i * i));   // visible to the caller
            }
        }
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(ChunkRun, WhatAJobThrowsIsThrownByItsWait) {
    const ChunkRun::Job job = [](size_t i) {
        if (i == 3) throw std::runtime_error("job three");
    };
    ChunkRun run(8, job);
    for (size_t i = 0; i < 3; ++i) EXPECT_NO_THROW(run.wait(i));
    EXPECT_THROW(run.wait(3), std::runtime_error);
    EXPECT_THROW(run.wait(3), std::runtime_error);   // again: the failure stays
    for (size_t i = 4; i < 8; ++i) EXPECT_NO_THROW(run.wait(i));
    EXPECT_THROW(run.wait(8), std::out_of_range);
}

TEST(ChunkRun, ARunStartedDuringAnotherGoesAlone) {
    std::vector<int> inner_done(5, 0);
    const ChunkRun::Job inner_job = [&](size_t i) { inner_done[i] = 1; };
    bool inner_shared = true;
    const ChunkRun::Job outer_job = [](size_t) {};
    ChunkRun outer(4, outer_job);
    outer.wait(0);
    {
        ChunkRun inner(5, inner_job);   // as a load started by a record's Python code
        inner_shared = inner.shared();
        for (size_t i = 0; i < 5; ++i) inner.wait(i);
    }
    EXPECT_FALSE(inner_shared);
    EXPECT_EQ(inner_done, std::vector<int>(5, 1));
    for (size_t i = 1; i < 4; ++i) outer.wait(i);
}

TEST(ChunkRun, EndingARunEarlyWaitsForTheRunningJobsAndStartsNoMore) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> started{0}, after_end{0};
    const ChunkRun::Job job = [&, gone](size_t) {
        if (gone->load()) after_end.fetch_add(1);
        started.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (gone->load()) after_end.fetch_add(1);   // still running once the run had ended
    };
    {
        ChunkRun run(200, job);
        run.wait(0);
    }
    gone->store(true);
    const int at_end = started.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(started.load(), at_end);
    EXPECT_EQ(after_end.load(), 0);
    EXPECT_LT(at_end, 200);
    // The helpers serve the next run.
    std::atomic<int> next{0};
    const ChunkRun::Job count = [&](size_t) { next.fetch_add(1); };
    ChunkRun run(50, count);
    EXPECT_TRUE(run.shared() || ChunkRun::helpers() == 0);
    for (size_t i = 0; i < 50; ++i) run.wait(i);
    EXPECT_EQ(next.load(), 50);
}

TEST(ChunkRun, EveryHelperIsWokenForARunWithWorkForAll) {
    // The caller wakes one helper and the helpers wake each other: each job here holds its
    // thread until every helper has taken a job, so a helper left asleep fails the run.
    const ChunkRun::Job warm = [](size_t) {};
    { ChunkRun start(2, warm); start.wait(1); }   // the helpers are started by a first run
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // and are all asleep again
    const size_t helpers = ChunkRun::helpers();
    if (helpers == 0) GTEST_SKIP() << "no helper threads on this machine";
    const auto caller = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::mutex m;
    std::set<std::thread::id> seen;
    const ChunkRun::Job job = [&](size_t) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (std::this_thread::get_id() != caller) seen.insert(std::this_thread::get_id());
        }
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (seen.size() >= helpers) return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    {
        ChunkRun run(2 * helpers + 2, job);
        ASSERT_TRUE(run.shared());
        for (size_t i = 0; i < 2 * helpers + 2; ++i) run.wait(i);
    }
    EXPECT_EQ(seen.size(), helpers);
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
}

TEST(ChunkRun, ARunBoundToFewHelpersNeverHasMoreAtOnce) {
    // Each job holds its thread for a moment, so that idle helpers would join in if let.
    const ChunkRun::Job warm = [](size_t) {};
    { ChunkRun start(2, warm); start.wait(1); }
    const size_t helpers = ChunkRun::helpers();
    if (helpers < 2) GTEST_SKIP() << "fewer than two helper threads on this machine";
    const auto caller = std::this_thread::get_id();
    for (size_t most : {1, 2}) {
        constexpr size_t kJobs = 40;
        std::atomic<int> running{0}, highest{0}, done{0};
        const ChunkRun::Job job = [&](size_t) {
            const bool helper = std::this_thread::get_id() != caller;
            if (helper) {
                const int now = running.fetch_add(1) + 1;
                int seen = highest.load();
                while (now > seen && !highest.compare_exchange_weak(seen, now)) {
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (helper) running.fetch_sub(1);
            done.fetch_add(1);
        };
        {
            ChunkRun run(kJobs, job, ChunkRun::kUnbounded, most);
            ASSERT_TRUE(run.shared());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));   // helpers at work
            for (size_t i = 0; i < kJobs; ++i) run.wait(i);
        }
        EXPECT_EQ(done.load(), static_cast<int>(kJobs)) << most;
        EXPECT_GE(highest.load(), 1) << most;
        EXPECT_LE(highest.load(), static_cast<int>(most)) << most;
    }
}

TEST(ChunkRun, AJobAheadOfTheCallerWaitsUntilItsSlotIsFree) {
    // Job j writes into slot j % ahead; the caller reads slot i after waiting for job i, and
    // again a moment later: a job started too early would have overwritten it by then.
    for (size_t ahead : {1, 2, 5}) {
        constexpr size_t kJobs = 60;
        std::vector<std::atomic<long>> slots(ahead);
        for (auto& s : slots) s.store(-1);
        std::atomic<size_t> caller_at{0};
        std::atomic<int> too_early{0};
        const ChunkRun::Job job = [&](size_t j) {
            if (j >= caller_at.load() + ahead) too_early.fetch_add(1);
            slots[j % ahead].store(static_cast<long>(j));
        };
        ChunkRun run(kJobs, job, ahead);
        for (size_t i = 0; i < kJobs; ++i) {
            caller_at.store(i);
            run.wait(i);
            ASSERT_EQ(slots[i % ahead].load(), static_cast<long>(i)) << ahead;
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            ASSERT_EQ(slots[i % ahead].load(), static_cast<long>(i)) << ahead;
        }
        EXPECT_EQ(too_early.load(), 0) << ahead;
    }
}

}  // namespace
