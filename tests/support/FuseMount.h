#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A bindfs mount of a folder, made for the length of a test in the test
// process's private mount namespace (NoPrivateMounts), with its daemon in
// the foreground as a child of the test, so that the test can stop it: then
// every call that reaches the mount waits, as on a network share whose
// server has gone. The daemon is killed however the test ends, which fails
// whatever still waits on the mount. Needs root, /dev/fuse, bindfs and a
// private mount namespace; without them Mounted() is false, Missing() true
// and Reason() says why, for a skip. A bindfs that fails to mount leaves
// Missing() false: that fails.
class FuseMount {
public:
    // `source`: the folder to pass through; empty: a folder of its own.
    explicit FuseMount(const QString& source = {});
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool Mounted() const { return mounted_; }
    bool Missing() const { return missing_; }
    QString Reason() const { return reason_; }
    QString Point() const { return point_; }
    QString Source() const { return source_; }

    // SIGSTOP to the daemon, and long enough a wait that no answer it gave
    // before (cached attributes) is still taken.
    void Stop();
    // SIGKILL to the daemon, which ends the mount's connection: from then
    // on every call on the mount fails with ENOTCONN, as when a FUSE
    // driver crashes.
    void Kill();
    // The daemon, for a test that stops and resumes it at moments of its own.
    pid_t Daemon() const { return daemon_; }

private:
    QTemporaryDir dir_;
    QString source_, point_, reason_;
    pid_t daemon_ = -1;
    bool mounted_ = false;
    bool missing_ = true;
};
