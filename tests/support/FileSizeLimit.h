#pragma once

#include <csignal>

#include <sys/resource.h>

// Sets RLIMIT_FSIZE to `bytes` with SIGXFSZ ignored, until Restore(): a
// write past it fails part-way or with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { Restore(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return active_; }
    void Restore()
    {
        if (!active_)
            return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
        active_ = false;
    }

private:
    struct rlimit saved_ {};
    void (*oldHandler_)(int) = SIG_DFL;
    bool active_ = false;
};
