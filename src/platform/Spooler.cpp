#include "Spooler.h"

#include <cups/cups.h>

namespace platform {
namespace {

constexpr int kConnectTimeoutMs = 30000;

bool Succeeded(ipp_status_t status)
{
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

} // namespace

struct SpoolJob::Connection {
    explicit Connection(http_t* h) : http(h) {}
    ~Connection() { httpClose(http); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http;
};

SpoolJob::SpoolJob(std::unique_ptr<Connection> connection, QByteArray queue, QByteArray title, int id)
    : connection_(std::move(connection)), queue_(std::move(queue)), title_(std::move(title)), id_(id)
{
}

std::unique_ptr<SpoolJob> SpoolJob::Create(const QString& destination, const QString& title, const QString& media)
{
    const QByteArray queue = destination.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = destination.section(QLatin1Char('/'), 1).toUtf8();
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
    if (!http)
        return nullptr;
    auto connection = std::make_unique<Connection>(http);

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
    count = cupsAddOption(CUPS_MEDIA, media.toUtf8().constData(), count, &options);
    // Without it the queue's default orientation applies, which may turn the page.
    count = cupsAddOption(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT, count, &options);

    const QByteArray name = title.toUtf8();
    const int id = cupsCreateJob(http, queue.constData(), name.constData(), count, options);
    cupsFreeOptions(count, options);
    if (id <= 0)
        return nullptr;
    return std::unique_ptr<SpoolJob>(new SpoolJob(std::move(connection), queue, name, id));
}

SpoolJob::~SpoolJob()
{
    if (!completed_)
        cupsCancelJob2(connection_->http, queue_.constData(), id_, 0);
}

bool SpoolJob::Complete(const QByteArray& pdf)
{
    http_t* http = connection_->http;
    if (cupsStartDocument(http, queue_.constData(), id_, title_.constData(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        return false;
    const bool written = cupsWriteRequestData(http, pdf.constData(), size_t(pdf.size())) == HTTP_STATUS_CONTINUE;
    // Also after a failed write: it reads the server's answer and ends the request.
    const bool finished = Succeeded(cupsFinishDocument(http, queue_.constData()));
    completed_ = written && finished;
    return completed_;
}

} // namespace platform
