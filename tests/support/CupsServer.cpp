/*
 * Runs a private cupsd as root out of a temporary folder and drives it with CUPS commands and the
 * CUPS library. The constructor sets the environment that clients read, so it must come before
 * their first use of CUPS. Start then makes the folders and configuration, launches cupsd in its
 * own mount namespace and polls the socket until it answers. After that AddQueue sets up cups-pdf
 * queues, and Jobs, DocumentOf and OutputOf follow a job from the spool to its PDF. A failed start
 * leaves its reason in problem_, while later failures are reported to the running test.
 */
#include "CupsServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kCupsPdfBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
// cups-pdf reads its settings from here only. The scheduler (and so the
// backend it runs) sees a folder of the server's own at this place.
const char kCupsPdfConfigFolder[] = "/etc/cups";

constexpr int kStartSeconds = 20;
constexpr int kJobSeconds = 60;
// The scheduler's child could not put its own folder over /etc/cups.
constexpr int kNoPrivateFolder = 126;

// In the scheduler's child, before it becomes cupsd: a mount namespace of
// its own, whose mounts reach no other, with `folder` over /etc/cups. The
// namespace, and the mount with it, ends with the last of its processes.
// Nothing here that is unsafe between fork and exec: the parent has threads.
void ShowFolderAsCupsConfig(const char* folder)
{
    // Writes the message piece by piece to stderr, with no formatting or allocation, then exits
    // with the code by which Start() knows this failure.
    const auto fail = [](const char* step) {
        const char* reason = strerrordesc_np(errno);
        for (const char* part :
             {"no private ", kCupsPdfConfigFolder, " for the scheduler: ", step, ": ", reason ? reason : "error", "\n"})
            (void)!::write(STDERR_FILENO, part, std::strlen(part));
        ::_exit(kNoPrivateFolder);
    };
    if (::unshare(CLONE_NEWNS) != 0)
        fail("unshare");
    // A new namespace starts with the propagation of the old one, so on a shared / the bind mount
    // below would show up outside too. This must therefore stand between unshare and the bind
    // mount.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("making / private");
    if (::mount(folder, kCupsPdfConfigFolder, nullptr, MS_BIND, nullptr) != 0)
        fail("bind mount");
}

bool Write(const QString& path, const QByteArray& contents)
{
    // QFile buffers, so a full disk may show only at the flush; without it a short file could pass
    // as written.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size() &&
           file.flush();
}

bool Write(const QString& path, const QByteArrayList& lines)
{
    return Write(path, lines.join('\n') + '\n');
}

bool Answers(const QString& socket)
{
    // The socket's path stands in for a host name. Connecting within 1000 ms is the whole test; no
    // request is sent.
    http_t* http = httpConnect2(QFile::encodeName(socket).constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                1000, nullptr);
    if (!http)
        return false;
    httpClose(http);
    return true;
}

} // namespace

CupsServer::CupsServer()
{
    // Set before anything else, so that even without a scheduler of our own
    // the tests never reach the machine's.
    qputenv("CUPS_SERVER", QFile::encodeName(Path(QStringLiteral("cups.sock"))));
    // The CUPS library looks for its client.conf here, so the machine's settings do not apply.
    qputenv("CUPS_SERVERROOT", QFile::encodeName(Path(QStringLiteral("root"))));
    if (!dir_.isValid())
        problem_ = QStringLiteral("no temporary folder for the scheduler");
}

CupsServer::~CupsServer()
{
    // Runs before dir_ is destroyed, so that the scheduler has ended when its folder is removed.
    // It gets 10 s to end after SIGTERM, then SIGKILL.
    if (cupsd_ && cupsd_->state() != QProcess::NotRunning) {
        cupsd_->terminate();
        if (!cupsd_->waitForFinished(10000))
            cupsd_->kill();
        cupsd_->waitForFinished(10000);
    }
}

bool CupsServer::Start()
{
    // A second call repeats the first one's outcome: true while there is no problem, false after a
    // failure, which is not tried again.
    if (cupsd_ || !problem_.isEmpty())
        return problem_.isEmpty();
    if (!QFileInfo::exists(kCupsd) || !QFileInfo::exists(kCupsPdfBackend) || !QFileInfo::exists(CupsPdfPpd())) {
        problem_ = QStringLiteral("cups and printer-driver-cups-pdf are not installed");
        return false;
    }
    if (geteuid() != 0) {
        problem_ = QStringLiteral("the cups-pdf backend runs only under a scheduler started as root");
        return false;
    }
    // Filters run as the lp user and must reach the spool inside.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    // mkpath makes parents as well, so "spool/tmp" also creates the spool that RequestRoot names.
    for (const char* folder : {"root", "etc-cups", "spool/tmp", "state", "cache", "log", "pdf", "cups-pdf-spool"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(folder));

    const QByteArray base = QFile::encodeName(dir_.path());
    // The Unix socket is the one place it listens. The policy allows every operation without a
    // login, so lpadmin and the job queries need no password.
    const QByteArrayList cupsdConf = {"Listen " + base + "/cups.sock",
                                      "LogLevel info",
                                      "Browsing No",
                                      "WebInterface No",
                                      "DefaultAuthType None",
                                      "<Policy default>",
                                      "<Limit All>",
                                      "Order allow,deny",
                                      "Allow all",
                                      "</Limit>",
                                      "</Policy>"};
    const QByteArrayList filesConf = {"ServerRoot " + base + "/root",          "RequestRoot " + base + "/spool",
                                      "TempDir " + base + "/spool/tmp",        "StateDir " + base + "/state",
                                      "CacheDir " + base + "/cache",           "ErrorLog " + base + "/log/error_log",
                                      "AccessLog " + base + "/log/access_log", "PageLog " + base + "/log/page_log"};
    // Goes into etc-cups, the folder that the scheduler will see as /etc/cups; cups-pdf then keeps
    // its output, spool and log under the server's folder.
    const QByteArrayList cupsPdfConf = {"Out " + base + "/pdf", "Spool " + base + "/cups-pdf-spool",
                                        "Log " + base + "/log", "GSTmp " + base + "/spool/tmp", "Grp lp"};
    if (!Write(Path(QStringLiteral("cupsd.conf")), cupsdConf) ||
        !Write(Path(QStringLiteral("cups-files.conf")), filesConf) ||
        !Write(Path(QStringLiteral("etc-cups/cups-pdf.conf")), cupsPdfConf)) {
        problem_ = QStringLiteral("the scheduler's configuration cannot be written");
        return false;
    }

    cupsd_ = std::make_unique<QProcess>();
    // Merged, so that readAll() below returns stderr too, where cupsd and ShowFolderAsCupsConfig
    // write their complaints.
    cupsd_->setProcessChannelMode(QProcess::MergedChannels);
    // Encoded before the fork, so that the child only has to read a ready string.
    const QByteArray cupsConfig = QFile::encodeName(Path(QStringLiteral("etc-cups")));
    cupsd_->setChildProcessModifier([cupsConfig] {
        // A test program that dies takes its scheduler with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        ShowFolderAsCupsConfig(cupsConfig.constData());
    });
    // With -f cupsd stays in the foreground, so the process held here is the scheduler itself: its
    // pid serves SchedulerView, and terminate() reaches it.
    cupsd_->start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), Path(QStringLiteral("cupsd.conf")),
                           QStringLiteral("-s"), Path(QStringLiteral("cups-files.conf"))});
    const QDeadlineTimer deadline(kStartSeconds * 1000);
    while (!Answers(Path(QStringLiteral("cups.sock")))) {
        // Waiting on the process, not sleeping, sees it end and keeps what it said.
        if (cupsd_->waitForFinished(20) || cupsd_->state() == QProcess::NotRunning || deadline.hasExpired()) {
            const QString said = QString::fromLocal8Bit(cupsd_->readAll()).trimmed();
            // On this exit code the child's own message already tells the whole reason, and cupsd
            // never ran to write a log.
            problem_ = cupsd_->exitCode() == kNoPrivateFolder
                           ? said
                           : QStringLiteral("cupsd did not start: ") + said + ErrorLog();
            return false;
        }
    }
    return true;
}

QString CupsServer::SchedulerView(const QString& path) const
{
    // The kernel resolves /proc/<pid>/root inside that process's mount namespace, so /etc/cups
    // below it is the server's folder. Before a start the pid is 0, which names no process.
    return QStringLiteral("/proc/%1/root").arg(cupsd_ ? cupsd_->processId() : 0) + path;
}

QString CupsServer::CupsPdfPpd()
{
    return QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
}

QString CupsServer::WriteFile(const QString& name, const QByteArray& contents) const
{
    const QString path = Path(name);
    EXPECT_TRUE(Write(path, contents)) << path.toStdString();
    return path;
}

void CupsServer::Run(const QString& program, const QStringList& arguments)
{
    const QString path =
        QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    // A failed ASSERT returns from Run alone; the caller goes on to its next command, with the
    // failure recorded.
    ASSERT_FALSE(path.isEmpty()) << program.toStdString() << " is not installed";
    QProcess process;
    process.start(path, arguments);
    ASSERT_TRUE(process.waitForFinished(30000)) << program.toStdString() << " did not finish";
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ' ' << arguments.join(QLatin1Char(' ')).toStdString()
                                     << ": " << process.readAllStandardError().toStdString();
}

void CupsServer::AddQueue(const QString& queue, const QString& ppd, const QStringList& options)
{
    // removeAll() returns how many entries it took out, so only a queue added earlier is deleted
    // first. Otherwise lpadmin would modify the existing queue and options from the last setup
    // could remain.
    if (queues_.removeAll(queue))
        Run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    queues_ << queue;
    // The place of -E matters: after -p it enables the queue and accepts jobs, before it lpadmin
    // takes it as a demand for encryption.
    QStringList arguments{
        QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
        QStringLiteral("-P"), ppd};
    for (const QString& option : options)
        arguments << QStringLiteral("-o") << option;
    Run(QStringLiteral("lpadmin"), arguments);
    Run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), queue});
}

void CupsServer::RemoveQueues()
{
    // The list is emptied before the commands run, so a second call does not delete the same
    // queues again.
    for (const QString& queue : std::exchange(queues_, {}))
        Run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
}

std::vector<CupsServer::Job> CupsServer::Jobs(const QString& queue) const
{
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones, which
    // OutputOf needs to see. On an error the count is -1, the loop does not run and the list is
    // empty.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> list;
    for (int i = 0; i < count; ++i)
        list.push_back({jobs[i].id, QString::fromUtf8(jobs[i].title), int(jobs[i].state)});
    cupsFreeJobs(count, jobs);
    return list;
}

QString CupsServer::OutputOf(int jobId) const
{
    const QDeadlineTimer deadline(kJobSeconds * 1000);
    for (;;) {
        // 0 is no IPP state: a job not listed keeps it and is polled for until the deadline.
        int state = 0;
        for (const Job& job : Jobs(QString()))
            if (job.id == jobId)
                state = job.state;
        // Must come before the test below: completed is 9, and canceled (7) and aborted (8) are
        // the failures that ">= canceled" is meant to catch.
        if (state == IPP_JSTATE_COMPLETED)
            break;
        if (state >= IPP_JSTATE_CANCELED || deadline.hasExpired()) {
            ADD_FAILURE() << "job " << jobId << " ended in state " << state << ErrorLog().toStdString();
            return {};
        }
        QThread::msleep(20);
    }
    // cups-pdf names its file after the document and the job.
    const QDir folder(Path(QStringLiteral("pdf")));
    const QString id = QString::number(jobId);
    // The characters around the number keep jobs apart: for job 12, "*-job_12.pdf" does not match
    // "x-job_112.pdf", and "job_12-*.pdf" does not match "job_123-x.pdf".
    const QStringList files = folder.entryList({QStringLiteral("*-job_") + id + QStringLiteral(".pdf"),
                                                QStringLiteral("job_") + id + QStringLiteral("-*.pdf")},
                                               QDir::Files);
    EXPECT_EQ(files.size(), 1) << "cups-pdf's output of job " << jobId << ": " << files.join(' ').toStdString()
                               << ErrorLog().toStdString();
    return files.isEmpty() ? QString() : folder.filePath(files.constFirst());
}

// The number is padded to five digits: job 7 gives spool/d00007-001, its first document.
QString CupsServer::DocumentOf(int jobId) const
{
    // The scheduler keeps the documents of a job in its spool for a day.
    return Path(QStringLiteral("spool/d%1-001").arg(jobId, 5, 10, QLatin1Char('0')));
}

QString CupsServer::ErrorLog() const
{
    QFile log(Path(QStringLiteral("log/error_log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // The last 4000 bytes, where the latest errors are. With no log the result is empty, so
    // callers can append it to any message.
    return QStringLiteral("\nerror_log:\n") + QString::fromLocal8Bit(log.readAll().right(4000));
}
