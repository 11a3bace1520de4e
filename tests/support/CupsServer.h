#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QProcess;

// A private CUPS scheduler for a test program: its configuration, spool,
// logs and socket live in a temporary folder, and this process's CUPS
// clients (Qt's and the program's) are pointed at it through CUPS_SERVER,
// so that no printer of the machine is seen or used. Its queues print with
// the cups-pdf backend into that folder too. cups-pdf reads its settings
// from /etc/cups only: the scheduler runs in a mount namespace of its own
// with a folder of the server's over /etc/cups, so that the machine's is
// never written, and nothing is left there when a test program dies.
class CupsServer {
public:
    // Points this process at the scheduler; Start() starts it.
    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Starts the scheduler unless it runs already; false, with Problem()
    // saying why, where it cannot run here (not root, not installed, no
    // mount namespace of its own).
    bool Start();
    // Why the scheduler is not running; empty when it is or has yet to start.
    QString Problem() const { return problem_; }
    // Where `path` of the scheduler's own mounts lies for this process.
    QString SchedulerView(const QString& path) const;
    // The server's folder.
    QString Folder() const { return dir_.path(); }

    // cups-pdf's own PPD.
    static QString CupsPdfPpd();
    // Writes a file into the server's folder and returns its path.
    QString WriteFile(const QString& name, const QByteArray& contents) const;

    // A cups-pdf queue with this PPD and these lpadmin -o options, accepting
    // and enabled, made the default destination; one added before under
    // that name is set up anew.
    void AddQueue(const QString& queue, const QString& ppd, const QStringList& options);
    // Removes the queues added, and so the default destination.
    void RemoveQueues();
    // Runs a CUPS command (cupsreject, cupsdisable, ...) against the server.
    void Run(const QString& program, const QStringList& arguments);

    struct Job {
        int id;
        QString name;
        int state; // IPP job state: 3 pending ... 9 completed
    };
    std::vector<Job> Jobs(const QString& queue) const;

    // The document of the job as the spooler received it.
    QString DocumentOf(int jobId) const;
    // The PDF that cups-pdf made of the job, once the job has completed;
    // empty (and a test failure) when it did not complete in time.
    QString OutputOf(int jobId) const;

private:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString ErrorLog() const;

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> cupsd_;
    QStringList queues_;
    QString problem_;
};
