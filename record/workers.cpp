// A small pool of threads that hands its results back in order.
#include "record/workers.hpp"

#include <algorithm>

#include "record/budget.hpp"
#include "record/cores.hpp"

namespace record {

// Each job is tracked twice: submit puts its task on queue_ for the threads and its future at the
// back of results_. Threads may finish in any order, but results leave from the front of results_,
// so the sink sees submission order. mutex_ guards only queue_ and stopping_; results_ is used
// without it, so submit and drain must not run concurrently.
OrderedWork::OrderedWork(Sink sink, size_t job_bytes) : sink_(std::move(sink)), job_bytes_(job_bytes) {
    const unsigned count = usable_cores();
    limit_ = 4 * size_t{count};
    for (unsigned i = 0; i < count; ++i)
        threads_.emplace_back([this] { work(); });
}

OrderedWork::~OrderedWork() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    // Each future still in results_ stands for one unreturned job_bytes_ reservation.
    FrameBudget::process().give(job_bytes_ * results_.size());
}

void OrderedWork::work() {
    for (;;) {
        std::packaged_task<Bytes()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Empty here implies stopping_, since the wait has ended.
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run unlocked so jobs overlap; an exception goes into the future, not out of the thread.
        task();
    }
}

void OrderedWork::hand_on_front() {
    std::future<Bytes> result = std::move(results_.front());
    results_.pop_front();
    // The job has run (or thrown) and what it held is gone.
    struct Give {
        size_t bytes;
        ~Give() { FrameBudget::process().give(bytes); }
    } give{job_bytes_};
    // get blocks until the job ends and rethrows its exception; give returns the bytes either way.
    sink_(result.get());
}

void OrderedWork::submit(Job job) {
    while (!results_.empty() && (results_.size() >= limit_ || !FrameBudget::process().try_take(job_bytes_)))
        hand_on_front();
    // Leaving the loop with results_ non-empty means try_take already reserved the bytes; empty
    // means nothing was reserved.
    if (results_.empty())
        FrameBudget::process().take(job_bytes_);
    std::packaged_task<Bytes()> task(std::move(job));
    results_.push_back(task.get_future());
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void OrderedWork::drain() {
    while (!results_.empty())
        hand_on_front();
}

} // namespace record
