#pragma once
// One job at a time on a named task of the cloud client ("DlTsk", "UploadTsk").
#include <atomic>
#include <functional>
#include <mutex>
#include <pthread.h>

class CloudJob {
public:
    // Starts entry on the task name unless a job runs (busy_line is printed then).
    // prepare runs first, under the job's lock, and may refuse (false).
    // Returns 0, or -1 when busy, refused or the task could not be made.
    int Start(const char* name, void* (*entry)(void*), const char* busy_line, const std::function<bool()>& prepare);
    // The job's last step.
    void Done() { busy_ = false; }
    bool Busy() const { return busy_; }
    // Waits for the last job's task to end.
    void Join();

private:
    std::mutex lock_;
    std::atomic<bool> busy_{false};
    pthread_t thread_{};
    bool have_ = false;
};
