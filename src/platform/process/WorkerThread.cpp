#include "platform/process/WorkerThread.h"

#include <csignal>

namespace platform {

int WorkerThread::Start(std::function<void()> body, std::size_t stackBytes)
{
    body_ = std::move(body);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    // The new thread takes the mask it is created with: no window in which
    // a signal could land on it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const int error = pthread_create(&thread_, &attributes, &WorkerThread::Main, this);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    started_ = error == 0;
    return error;
}

void WorkerThread::Join()
{
    if (started_)
        pthread_join(thread_, nullptr);
    started_ = false;
}

void* WorkerThread::Main(void* self)
{
    static_cast<WorkerThread*>(self)->body_();
    return nullptr;
}

} // namespace platform
