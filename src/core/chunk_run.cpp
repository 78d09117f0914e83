#include "core/chunk_run.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace core {

namespace {

// At most this many helpers. Reading a run of map lines costs about two and a half times what
// the caller then does with it, so three helpers only just keep ahead of the caller, and one
// that the system holds back for a moment makes the caller wait; six leave room for that.
constexpr size_t kMostHelpers = 6;

// The helpers and the run they work on. Everything below is guarded by `m`.
struct Pool {
    std::mutex m;
    std::condition_variable work;   // a run has a job no one has started
    std::condition_variable done;   // a job ended
    bool started = false;
    size_t helpers = 0;
    bool owned = false;             // a run holds the helpers
    const ChunkRun::Job* job = nullptr;
    size_t count = 0;
    size_t next = 0;                // the next job no one has started
    size_t active = 0;              // jobs running now
    size_t working = 0;             // helpers running a job of the run now
    size_t most_working = 0;        // the run's bound on `working`
    // Jobs below `limit` may start (the caller's last wait plus the run's `ahead`). Raised by
    // the caller without `m`, unless a helper sleeps on it (`idle`): a helper counts itself in
    // `idle` before it reads `limit` for the last time and sleeps, and the caller reads `idle`
    // after it raised `limit`, so one of the two sees what the other did.
    std::atomic<size_t> limit{0};
    std::atomic<size_t> idle{0};
    // Set once job i has ended and errors[i] holds what it threw; written under `m`, read
    // without it by the caller, which finds most jobs ended when it comes to them and so
    // need not contend with the helpers for `m` (a contended lock puts it to sleep).
    std::unique_ptr<std::atomic<bool>[]> finished;
    size_t finished_size = 0;
    std::vector<std::exception_ptr> errors;
};

// Made once and never destroyed: helpers still waiting on it when the process ends must not
// see it go.
Pool& pool() {
    static Pool* const p = new Pool;
    return *p;
}

// A job no one has started may start now. With `m` held.
bool startable(const Pool& p) { return p.owned && p.next < p.count && p.next < p.limit.load(); }
// The same for a helper, which the run's bound on its helpers may hold back.
bool startable_by_helper(const Pool& p) { return p.working < p.most_working && startable(p); }

// Starts job p.next on this thread, with `lock` held on entry and on return. A helper that
// leaves jobs behind it wakes one more helper: waking a sleeping thread is a system call that
// can take tens of microseconds on a virtual machine, so the caller wakes only the first one
// and the helpers wake each other while it goes on.
void run_next(Pool& p, std::unique_lock<std::mutex>& lock, bool helper) {
    const size_t i = p.next++;
    ++p.active;
    if (helper) ++p.working;
    const ChunkRun::Job& job = *p.job;
    const bool more = startable_by_helper(p);
    lock.unlock();
    if (helper && more) p.work.notify_one();
    std::exception_ptr error;
    try {
        job(i);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    p.errors[i] = error;
    p.finished[i].store(true, std::memory_order_release);
    --p.active;
    if (helper) --p.working;
    p.done.notify_all();
}

void helper_main(Pool& p) noexcept {
    try {
        std::unique_lock<std::mutex> lock(p.m);
        for (;;) {
            if (!startable_by_helper(p)) {
                p.idle.fetch_add(1);
                if (!startable_by_helper(p)) p.work.wait(lock);
                p.idle.fetch_sub(1);
                continue;
            }
            run_next(p, lock, true);
        }
    } catch (...) {
        // A helper that cannot go on ends quietly; the callers do its share.
    }
}

// Starts the helpers once, with `lock` held.
void start_helpers(Pool& p) {
    if (p.started) return;
    p.started = true;
    const size_t cores = std::thread::hardware_concurrency();
    const size_t wanted = cores > 1 ? std::min(kMostHelpers, cores - 1) : 0;
    for (size_t k = 0; k < wanted; ++k) {
        try {
            std::thread t(helper_main, std::ref(p));
            pthread_setname_np(t.native_handle(), "ql-helper");
            t.detach();
            ++p.helpers;
        } catch (...) {
            break;   // no more threads to be had: the ones started do the work
        }
    }
}

// The caller waits for job i of a run that keeps its jobs `ahead` of it.
void raise_limit(Pool& p, size_t i, size_t ahead) {
    // Raised by a quarter of `ahead` at a time: helpers that wait on the limit are then woken
    // (a system call) once for several jobs, not once for each.
    const size_t limit = i + ahead;
    if (limit < p.limit.load(std::memory_order_relaxed) + std::max<size_t>(1, ahead / 4)) return;
    p.limit.store(limit);
    if (p.idle.load() == 0) return;
    // A helper may sleep on the former limit. Looked at under `m`, so that one about to sleep
    // is already waiting when it is told.
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(p.m);
        wake = startable_by_helper(p);
    }
    if (wake) p.work.notify_one();   // the helpers wake each other (run_next)
}

}  // namespace

ChunkRun::ChunkRun(size_t count, const Job& job, size_t ahead, size_t most_helpers)
    : job_(job), count_(count), ahead_(std::max<size_t>(ahead, 1)) {
    if (count < 2) return;
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.m);
    if (p.owned) return;   // another run has the helpers
    start_helpers(p);
    p.owned = true;
    p.job = &job;
    p.count = count;
    p.next = 0;
    p.active = 0;
    p.working = 0;
    p.most_working = std::max<size_t>(most_helpers, 1);
    p.limit.store(ahead_);
    if (p.finished_size < count) {
        p.finished.reset(new std::atomic<bool>[count]);
        p.finished_size = count;
    }
    for (size_t k = 0; k < count; ++k) p.finished[k].store(false, std::memory_order_relaxed);
    p.errors.assign(count, nullptr);
    shared_ = true;
    lock.unlock();
    p.work.notify_one();   // the helpers wake each other (run_next)
}

ChunkRun::~ChunkRun() {
    if (!shared_) return;
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.m);
    p.next = p.count;
    p.done.wait(lock, [&] { return p.active == 0; });
    p.owned = false;
    p.job = nullptr;
}

void ChunkRun::wait(size_t i) {
    if (i >= count_) throw std::out_of_range("no such job in the run");
    if (!shared_) {
        if (errors_.empty()) errors_.assign(count_, nullptr);
        while (next_ <= i && next_ < count_) {
            try {
                job_(next_);
            } catch (...) {
                errors_[next_] = std::current_exception();
            }
            ++next_;
        }
        if (i < count_ && errors_[i]) std::rethrow_exception(errors_[i]);
        return;
    }
    Pool& p = pool();
    if (ahead_ != kUnbounded) raise_limit(p, i, ahead_);
    if (p.finished[i].load(std::memory_order_acquire)) {
        if (p.errors[i]) std::rethrow_exception(p.errors[i]);
        return;
    }
    std::unique_lock<std::mutex> lock(p.m);
    while (!p.finished[i].load(std::memory_order_relaxed)) {
        if (startable(p)) {
            run_next(p, lock, false);
        } else {
            p.done.wait(lock);
        }
    }
    if (p.errors[i]) std::rethrow_exception(p.errors[i]);
}

size_t ChunkRun::helpers() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.m);
    return p.helpers;
}

}  // namespace core
