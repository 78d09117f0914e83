// A piece of work cut into numbered jobs, run by a few helper threads of the process while the
// calling thread takes the results in order.
//
// The caller takes part: when it waits for a job that no helper has started, it runs that job
// itself, so a run always finishes, with helpers or without (none could be started, the process
// was forked, or another run holds them: runs do not share the helpers, the later one goes
// alone). Jobs must not touch Python objects; the helpers never hold the GIL.
//
// A run may keep its jobs close behind the caller: with `ahead` given, job j starts only once
// the caller has waited for job j - ahead + 1, so that the caller is done with what job
// j - ahead left (the caller takes the results in order). A caller whose jobs write into
// `ahead` slots, job j into slot j % ahead, then never has more than `ahead` results at once.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace core {

class ChunkRun {
public:
    using Job = std::function<void(size_t)>;

    static constexpr size_t kUnbounded = static_cast<size_t>(-1);

    // Runs job(0) ... job(count - 1); `job` must stay valid until the run is destroyed. At
    // most `ahead` jobs are started past the last one the caller waited for, that one included
    // (at least 1).
    // At most `most_helpers` helpers work on the run at once (the caller besides).
    ChunkRun(size_t count, const Job& job, size_t ahead = kUnbounded,
             size_t most_helpers = kUnbounded);
    // Starts no further job, and returns once the jobs running on helpers have ended.
    ~ChunkRun();
    ChunkRun(const ChunkRun&) = delete;
    ChunkRun& operator=(const ChunkRun&) = delete;

    // Returns once job i has run; what job i threw is thrown here. The caller is then taken to
    // be done with the results of the jobs before i.
    void wait(size_t i);

    // True when this run has the helpers (false: every job runs on the caller).
    bool shared() const { return shared_; }
    // The number of helper threads of the process (started with the first run of two jobs).
    static size_t helpers();

private:
    const Job& job_;
    const size_t count_;
    const size_t ahead_;
    bool shared_ = false;
    // Without the helpers: the jobs run in order, [0, next_) have run.
    size_t next_ = 0;
    std::vector<std::exception_ptr> errors_;
};

}  // namespace core
