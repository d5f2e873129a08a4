// The one allowance of memory for frames waiting to be compressed, whichever
// queue holds them: the PNG and APNG workers', the WebM runs', libx264's
// look-ahead. At 8192x8192 one frame is 256 MiB, and without a bound a
// recording's queues grew to tens of gigabytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace record {

constexpr size_t FRAME_BUDGET = size_t{1} << 30; // 1 GiB

// The most a whole recording takes at any size the command line accepts:
// the budget above, the encoders' own working memory (which shrinks with the
// frame: fewer WebM runs at once, fewer libx264 threads and frames ahead) and
// the picture being made. The largest, measured: WebM at 8192x8192, 7 GiB,
// one VP9 encoder alone taking 6.
constexpr size_t RECORDING_MEMORY_BOUND = size_t{8} << 30; // 8 GiB

class FrameBudget {
public:
    explicit FrameBudget(size_t bytes = FRAME_BUDGET) : total_(bytes) {}

    // Takes bytes at once if they are free.
    bool try_take(size_t bytes) {
        std::lock_guard lock(mutex_);
        if (!fits(bytes))
            return false;
        held_ += bytes;
        return true;
    }
    // Takes bytes, waiting until others give back enough. A claim larger than
    // the whole budget waits until nothing else is held.
    void take(size_t bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return fits(bytes); });
        held_ += bytes;
    }
    void give(size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        freed_.notify_all();
    }
    size_t total() const { return total_; }

    // The program's own, shared by every queue (the video module is handed it).
    static FrameBudget& process() {
        static FrameBudget budget;
        return budget;
    }

private:
    bool fits(size_t bytes) const { return held_ == 0 || held_ + bytes <= total_; }

    const size_t total_;
    size_t held_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

} // namespace record
