/*
 * Runs task entries on std::thread, guards regions with a recursive timed mutex, and picks the
 * maker that create_multitask_holder uses. Each started thread runs st_task_callback, which calls
 * the entry and stores in lastResult_ the integer its result points to. stop_thread joins or
 * detaches every thread in tasks_ and then empties the list. On a region, enter and exit pair up
 * on one thread: each successful enter locks once more and raises depth_, and each exit unlocks
 * once.
 */
#include "view/multitask.h"

#include <chrono>
#include <system_error>

namespace vemora::nsp_Multiprocessing {

ThreadMultiTask::~ThreadMultiTask()
{
    stop_thread();
}

int ThreadMultiTask::st_task_callback(ThreadMultiTask* self, TaskEntry entry, void* data)
{
    void* result = entry(data);
    // The result is read as an int only when it is non-null, so an entry must return null or a
    // pointer to an int that is still alive when it returns.
    int value = result ? *static_cast<int*>(result) : 0;
    self->lastResult_.store(value);
    return value;
}

bool ThreadMultiTask::start_thread(TaskEntry entry, void* data)
{
    entry_ = entry;
    data_ = data;
    if (!entry)
        return false;
    try {
        // The thread starts at once; std::thread throws std::system_error when no thread can be
        // created.
        tasks_.emplace_back(&ThreadMultiTask::st_task_callback, this, entry, data);
    } catch (const std::system_error&) {
        // On failure the threads started earlier are joined too, so false returns with tasks_
        // empty.
        stop_thread();
        return false;
    }
    return true;
}

OSStatus ThreadMultiTask::stop_thread()
{
    for (std::thread& t : tasks_) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach(); // a task stopping itself cannot wait for itself
            continue;
        }
        if (t.joinable())
            t.join();
    }
    tasks_.clear();
    return kNoErr;
}

OSStatus ThreadMultiTask::set_weight(unsigned long)
{
    // Threads of one process share the scheduler's default weight.
    return kNoErr;
}

OSStatus MutexCriticalRegion::enter(long mode, Duration timeout)
{
    bool got = false;
    if (mode == kWaitForever) {
        region_.lock();
        got = true;
    } else if (mode == kTryOnce) {
        got = region_.try_lock();
    } else if (timeout == kDurationForever) {
        region_.lock();
        got = true;
    } else if (timeout < 0) {
        // A negative timeout counts microseconds and a positive one milliseconds: −500 waits at
        // most 500 µs, 250 waits at most 250 ms. kDurationForever waits without limit for any mode
        // other than 0 and 1.
        got = region_.try_lock_for(std::chrono::microseconds(-static_cast<int64_t>(timeout)));
    } else {
        got = region_.try_lock_for(std::chrono::milliseconds(timeout));
    }
    if (!got)
        return kMPTimeoutErr;
    owner_.store(std::this_thread::get_id());
    ++depth_;
    return kNoErr;
}

OSStatus MutexCriticalRegion::exit()
{
    // Unlocking a mutex that another thread holds is undefined; refuse it instead.
    if (owner_.load() != std::this_thread::get_id() || depth_ == 0)
        return kMPInsufficientResourcesErr;
    // owner_ is cleared only by the outermost exit, so after a nested exit the thread still holds
    // the region and may exit again.
    if (--depth_ == 0)
        owner_.store(std::thread::id());
    region_.unlock();
    return kNoErr;
}

namespace {
std::atomic<MultiTaskCreator> taskCreator{nullptr};
}

MultiTaskCreator set_multitask_creator(MultiTaskCreator creator)
{
    // The previous maker is returned so that a test can put it back when it is done.
    return taskCreator.exchange(creator);
}

PointerHolder<MultiTask> create_multitask_holder()
{
    if (MultiTaskCreator make = taskCreator.load())
        return make();
    return PointerHolder<MultiTask>(new ThreadMultiTask());
}

PointerHolder<CriticalRegion> create_critical_region_holder()
{
    return PointerHolder<CriticalRegion>(new MutexCriticalRegion());
}

} // namespace vemora::nsp_Multiprocessing
