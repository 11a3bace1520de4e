#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

// One job on a CUPS queue, spoken to through libcups: created when a
// document begins, given its one PDF document when it ends, and cancelled
// when it is dropped before that. Qt's own CUPS engine would do the
// submission, but it sends no portrait orientation and reports nothing when
// the spooler refuses the job.
class SpoolJob {
public:
    // Creates the job on the destination ("queue" or "queue/instance") with
    // the user's own defaults for it, the given media and portrait
    // orientation. Nothing when the server cannot be reached or refuses.
    static std::unique_ptr<SpoolJob> Create(const QString& destination, const QString& title, const QString& media);

    ~SpoolJob();
    SpoolJob(const SpoolJob&) = delete;
    SpoolJob& operator=(const SpoolJob&) = delete;

    // Hands over the job's document; false when the spooler did not take it,
    // and the job is then cancelled.
    bool Complete(const QByteArray& pdf);

private:
    struct Connection;
    SpoolJob(std::unique_ptr<Connection> connection, QByteArray queue, QByteArray title, int id);

    std::unique_ptr<Connection> connection_;
    QByteArray queue_;
    QByteArray title_;
    int id_;
    bool completed_ = false;
};

} // namespace platform
