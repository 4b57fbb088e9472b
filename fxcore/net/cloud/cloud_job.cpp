// One job at a time on a named task.
#include "fxcore/net/cloud/cloud_job.h"

#include "common/kos.h"
#include "fxcore/net/cloud/cloud_request.h"

#include <cstdio>

// Runs a single job thread at a time and joins the finished one before making the next. entry must
// call Done() last, or later starts stay refused; prepare runs with the lock held, so it must not
// call Start or Join.
int CloudJob::Start(const char* name, void* (*entry)(void*), const char* busy_line,
                    const std::function<bool()>& prepare)
{
    std::lock_guard<std::mutex> g(lock_);
    if (busy_) {
        std::printf("%s", busy_line);
        return -1;
    }
    if (!prepare())
        return -1;
    // A finished task has only its return left.
    if (have_) {
        pthread_join(thread_, nullptr);
        have_ = false;
    }
    // Set before the task exists: a quick job could call Done() before TaskCreate returns, and
    // setting it afterwards would leave the job busy for good.
    busy_ = true;
    if (TaskCreate(entry, name, kCloudTaskStack, nullptr, 4, &thread_) != 0) {
        busy_ = false;
        return -1;
    }
    have_ = true;
    return 0;
}

void CloudJob::Join()
{
    pthread_t t;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!have_)
            return;
        // Taking the handle and clearing have_ together lets just one caller join it; the wait
        // itself is outside the lock.
        t = thread_;
        have_ = false;
    }
    pthread_join(t, nullptr);
}
