// Work spread over the machine's cores, its results taken back in the order the
// work was given, so that what is written does not depend on which thread was
// quicker: the same recording gives the same bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace record {

class OrderedWork {
public:
    using Bytes = std::vector<uint8_t>;
    using Job = std::function<Bytes()>;
    using Sink = std::function<void(const Bytes&)>;

    // `sink` takes each job's result, in order, on the thread that calls submit
    // and drain. Each job holds about job_bytes of memory until its result is
    // handed on, taken from the program's FrameBudget.
    OrderedWork(Sink sink, size_t job_bytes);
    ~OrderedWork(); // abandons what is still queued
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Queues job. Once a few jobs per thread are waiting, or the budget has
    // no room for another, hands finished results to the sink first, so
    // memory stays bounded. An exception from a job comes out of submit or
    // drain.
    void submit(Job job);
    void drain(); // waits for every job and hands on every result

private:
    void work();
    void hand_on_front();

    Sink sink_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Bytes()>> queue_;
    std::deque<std::future<Bytes>> results_;
    bool stopping_ = false;
    size_t limit_ = 0;
    size_t job_bytes_ = 0;
};

} // namespace record
