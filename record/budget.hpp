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
