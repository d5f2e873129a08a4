// Work spread over the machine's cores, its results taken back in the order the
// work was given, so that what is written does not depend on which thread was
// quicker: the same recording gives the same bytes.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "record/budget.hpp"
#include "record/cores.hpp"

namespace record {

template <typename Result>
class OrderedWorkOf {
public:
    using Job = std::function<Result()>;
    using Sink = std::function<void(Result&)>;

    // `sink` takes each job's result, in order, on the thread that calls submit
    // and drain. Each job holds about job_bytes of memory until its result is
    // handed on, taken from the program's FrameBudget. Jobs that mostly wait
    // (for the disk) run on threads_per_core threads a core; at most
    // jobs_per_thread jobs a thread are given and not yet handed on.
    OrderedWorkOf(Sink sink, size_t job_bytes, unsigned threads_per_core = 1, unsigned jobs_per_thread = 4)
        : sink_(std::move(sink)), job_bytes_(job_bytes) {
        const unsigned count = usable_cores() * threads_per_core;
        limit_ = size_t{jobs_per_thread} * count;
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] { work(); });
    }
    // Abandons what is still queued; what finished is dropped.
    ~OrderedWorkOf() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        FrameBudget::process().give(job_bytes_ * results_.size());
    }
    OrderedWorkOf(const OrderedWorkOf&) = delete;
    OrderedWorkOf& operator=(const OrderedWorkOf&) = delete;

    // The most jobs given and not yet handed on.
    size_t limit() const { return limit_; }

    // Queues job. Once a few jobs per thread are waiting, or the budget has
    // no room for another, hands finished results to the sink first, so
    // memory stays bounded. An exception from a job comes out of submit or
    // drain.
    void submit(Job job) {
        while (!results_.empty() && (results_.size() >= limit_ || !FrameBudget::process().try_take(job_bytes_)))
            hand_on_front();
        if (results_.empty())
            FrameBudget::process().take(job_bytes_);
        std::packaged_task<Result()> task(std::move(job));
        results_.push_back(task.get_future());
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    void drain() { // waits for every job and hands on every result
        while (!results_.empty())
            hand_on_front();
    }

private:
    void work() {
        for (;;) {
            std::packaged_task<Result()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    void hand_on_front() {
        std::future<Result> result = std::move(results_.front());
        results_.pop_front();
        // The job has run (or thrown) and what it held is gone.
        struct Give {
            size_t bytes;
            ~Give() { FrameBudget::process().give(bytes); }
        } give{job_bytes_};
        Result got = result.get();
        sink_(got);
    }

    Sink sink_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Result()>> queue_;
    std::deque<std::future<Result>> results_;
    bool stopping_ = false;
    size_t limit_ = 0;
    size_t job_bytes_ = 0;
};

// Compressed bytes, the usual result.
class OrderedWork : public OrderedWorkOf<std::vector<uint8_t>> {
public:
    using Bytes = std::vector<uint8_t>;
    using OrderedWorkOf<Bytes>::OrderedWorkOf;
};

} // namespace record
