// A small pool of threads that hands its results back in order.
#include "record/workers.hpp"

#include <algorithm>

#include "record/cores.hpp"

namespace record {

OrderedWork::OrderedWork(Sink sink, size_t job_bytes) : sink_(std::move(sink)) {
    constexpr size_t MEMORY = size_t{256} << 20;
    const unsigned count = usable_cores();
    limit_ = std::clamp<size_t>(MEMORY / std::max<size_t>(job_bytes, 1), 1, 4 * count);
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
}

void OrderedWork::work() {
    for (;;) {
        std::packaged_task<Bytes()> task;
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

void OrderedWork::hand_on_front() {
    std::future<Bytes> result = std::move(results_.front());
    results_.pop_front();
    sink_(result.get());
}

void OrderedWork::submit(Job job) {
    std::packaged_task<Bytes()> task(std::move(job));
    results_.push_back(task.get_future());
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    while (results_.size() > limit_)
        hand_on_front();
}

void OrderedWork::drain() {
    while (!results_.empty())
        hand_on_front();
}

} // namespace record
