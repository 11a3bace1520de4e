#include "platform/print/Spooler.h"

#include "platform/process/Exceptions.h"
#include "platform/process/Descriptor.h"
#include "platform/process/HelperThreads.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often libcups asks whether to go on waiting for a silent server.
constexpr double kPatienceStepSeconds = 0.25;
// A helper keeps this much longer than its caller waits: a server that is
// silent to the end is then reported by the caller, in its own words,
// rather than by libcups's stale ones ("Success").
constexpr std::chrono::seconds kHelperGrace{1};

// What a helper thread's waits in libcups may take; read by libcups's
// timeout callback on that thread.
struct Patience {
    const std::atomic<bool>& abandoned;
    Clock::time_point deadline;

    bool Lasts() const { return !abandoned.load() && Clock::now() < deadline; }
    int RemainingMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return int(std::max<std::chrono::milliseconds::rep>(1, left.count()));
    }
};

int KeepWaiting(http_t*, void* patience)
{
    return static_cast<const Patience*>(patience)->Lasts() ? 1 : 0;
}

// Nobody would answer a password prompt on the terminal.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

bool Succeeded(ipp_status_t status)
{
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The spooler's words for the last failure on this thread. After a broken
// or silent connection libcups keeps the text of a stale errno, so the
// connection's own error says it then.
QString LastError(http_t* http)
{
    if (http && cupsLastError() == IPP_STATUS_ERROR_INTERNAL && httpError(http) != 0)
        return QString::fromLocal8Bit(std::strerror(httpError(http)));
    return QString::fromUtf8(cupsLastErrorString());
}

// A connection of a helper thread, every wait of it bounded by the patience.
class Connection {
public:
    // Nothing when the server cannot be looked up or connected to; error then says why.
    static std::unique_ptr<Connection> Open(const PrintServer& server, const Patience& patience, QString& error)
    {
        // Unconnected first, so that the connect and a TLS handshake already
        // run under the timeout.
        http_t* http = httpConnect2(server.host.constData(), server.port, nullptr, AF_UNSPEC,
                                    http_encryption_t(server.encryption), 1, 0, nullptr);
        if (!http) {
            error = LastError(nullptr);
            return nullptr;
        }
        std::unique_ptr<Connection> connection(new Connection(http));
        httpSetTimeout(http, kPatienceStepSeconds, KeepWaiting, const_cast<Patience*>(&patience));
        if (httpReconnect2(http, patience.RemainingMs(), nullptr) != 0) {
            error = LastError(nullptr);
            return nullptr;
        }
        return connection;
    }

    ~Connection() { httpClose(http_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* Get() const { return http_; }

private:
    explicit Connection(http_t* http) : http_(http) {}
    http_t* http_;
};

// Shared by the waiting GUI thread and its helper: the helper's result, and
// a pipe whose readable end wakes the GUI thread's event loop.
template <class Result> struct Exchange {
    std::atomic<bool> abandoned{false};
    std::atomic<bool> done{false};
    Result result{};
    FileDescriptor wakeRead;
    FileDescriptor wakeWrite;
};

// Runs work(patience) on a helper thread and waits for its result in the
// event loop; nothing when it did not come within kSpoolerAnswerSeconds.
// An abandoned helper ends by itself at its next patience check; it owns
// all it uses, so the caller never waits for it.
template <class Result, class Work> std::optional<Result> Await(Work work)
{
    auto exchange = std::make_shared<Exchange<Result>>();
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    exchange->wakeRead = FileDescriptor(ends[0]);
    exchange->wakeWrite = FileDescriptor(ends[1]);

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kSpoolerAnswerSeconds);
    StartHelperThread([exchange, deadline, work = std::move(work)] {
        cupsSetPasswordCB2(NoPassword, nullptr);
        const Patience patience{exchange->abandoned, deadline + kHelperGrace};
        exchange->result = work(patience);
        exchange->done.store(true, std::memory_order_release);
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(exchange->wakeWrite.Get(), &byte, 1);
    });

    bool woken = false;
    bool timedOut = false;
    QEventLoop loop;
    QSocketNotifier wake(exchange->wakeRead.Get(), QSocketNotifier::Read);
    QObject::connect(&wake, &QSocketNotifier::activated, &loop, [&] {
        woken = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    loop.exec();

    exchange->abandoned.store(true);
    if (woken && exchange->done.load(std::memory_order_acquire))
        return std::move(exchange->result);
    if (timedOut)
        return std::nullopt;
    // Left by QCoreApplication::exit(): the program ends.
    throw EAbort();
}

QString NoAnswer(const PrintServer& server)
{
    return QStringLiteral("The print server %1 did not answer within %2 seconds.")
        .arg(server.Name())
        .arg(kSpoolerAnswerSeconds);
}

ServerProbe Probe(const PrintServer& server, const Patience& patience)
{
    QString error;
    const auto connection = Connection::Open(server, patience, error);
    if (!connection)
        return {patience.Lasts() ? ServerProbe::Absent : ServerProbe::Failed, error};
    // Answered with a status too when there is no default destination.
    if (ipp_t* response = cupsDoRequest(connection->Get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/")) {
        ippDelete(response);
        return {ServerProbe::Answers, {}};
    }
    return {ServerProbe::Failed, LastError(connection->Get())};
}

SpoolOutcome Submit(const PrintServer& server, const SpoolRequest& request, const Patience& patience)
{
    const QByteArray queue = request.destination.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = request.destination.section(QLatin1Char('/'), 1).toUtf8();
    const QByteArray title = request.title.toUtf8();
    QString error;
    const auto connection = Connection::Open(server, patience, error);
    if (!connection)
        return {false, error};
    http_t* http = connection->Get();

    // As lp does: the destination's own options (the user's saved defaults
    // among them) first, then what the page was laid out for, which none of
    // them may override.
    int count = 0;
    cups_option_t* options = nullptr;
    if (cups_dest_t* dest =
            cupsGetNamedDest(http, queue.constData(), instance.isEmpty() ? nullptr : instance.constData())) {
        for (int i = 0; i < dest->num_options; ++i)
            count = cupsAddOption(dest->options[i].name, dest->options[i].value, count, &options);
        cupsFreeDests(1, dest);
    }
    count = cupsAddOption(CUPS_MEDIA, request.media.toUtf8().constData(), count, &options);
    // Without it the queue's default orientation applies, which may turn the page.
    count = cupsAddOption(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT, count, &options);
    if (request.copies > 1)
        count = cupsAddOption(CUPS_COPIES, QByteArray::number(request.copies).constData(), count, &options);
    const int id = cupsCreateJob(http, queue.constData(), title.constData(), count, options);
    cupsFreeOptions(count, options);
    if (id <= 0)
        return {false, LastError(http)};

    if (cupsStartDocument(http, queue.constData(), id, title.constData(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE) {
        const bool written =
            cupsWriteRequestData(http, request.pdf.constData(), size_t(request.pdf.size())) == HTTP_STATUS_CONTINUE;
        // Also after a failed write: it reads the server's answer and ends the request.
        if (Succeeded(cupsFinishDocument(http, queue.constData())) && written)
            return {true, {}};
    }
    error = LastError(http);
    cupsCancelJob2(http, queue.constData(), id, 0);
    return {false, error};
}

} // namespace

PrintServer PrintServer::OfThisThread()
{
    return {QByteArray(cupsServer()), ippPort(), int(cupsEncryption())};
}

QString PrintServer::Name() const
{
    const QString name = QString::fromLocal8Bit(host);
    return name.startsWith(QLatin1Char('/')) ? name : name + QLatin1Char(':') + QString::number(port);
}

ServerProbe ProbeServer(const PrintServer& server)
{
    const auto probe = Await<ServerProbe>([server](const Patience& patience) { return Probe(server, patience); });
    return probe ? *probe : ServerProbe{ServerProbe::Failed, NoAnswer(server)};
}

SpoolOutcome SubmitJob(const PrintServer& server, const SpoolRequest& request)
{
    const auto outcome =
        Await<SpoolOutcome>([server, request](const Patience& patience) { return Submit(server, request, patience); });
    return outcome ? *outcome : SpoolOutcome{false, NoAnswer(server)};
}

} // namespace platform
