#pragma once

#include <QString>

// This process, all its threads, in a cgroup (v1 blkio) of its own that lets
// it move at most `bytesPerSecond` to and from a block device, for as long
// as the object lives: a slow disk made of a loop device. Transfers that
// bypass the cache are held back as they are made; the page cache's
// write-back is not. Needs root and the blkio controller; without them
// Active() is false and Reason() says why.
class Throttle {
public:
    Throttle(const QString& device, long long bytesPerSecond);
    ~Throttle();
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    bool Active() const { return active_; }
    QString Reason() const { return reason_; }
    // Transfers (read or write) the device has served for the group.
    long long Served() const;

private:
    QString group_, device_; // device_: "MAJOR:MINOR"
    QString reason_;
    bool active_ = false;
};
