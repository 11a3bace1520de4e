#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The print server as libcups finds it on the calling thread (CUPS_SERVER,
// client.conf, the local scheduler's socket). libcups keeps it per thread,
// so the GUI thread reads it for the helper threads that talk to it.
struct PrintServer {
    QByteArray host; // a host name, or the path of a local socket
    int port = 0;
    int encryption = 0; // http_encryption_t

    static PrintServer OfThisThread();
    // As messages name it: the socket's path, or host:port.
    QString Name() const;
};

// The time the print server has to answer one exchange.
inline constexpr int kSpoolerAnswerSeconds = 5;

// The exchanges with the print server. libcups blocks, in places no timeout
// of its own reaches (the server's name lookup, its reconnects), so each
// exchange runs on a helper thread of its own while the calling GUI thread
// waits in its event loop: windows paint, clicks and signals take effect,
// and after kSpoolerAnswerSeconds the exchange is given up. The helper
// touches no Qt object and no window. When the program is told to end
// meanwhile (the event loop is left), EAbort is raised.

struct ServerProbe {
    enum Outcome {
        Answers, // it answered a request
        Absent,  // nothing took the connection: no scheduler running
        Failed,  // it took the connection and gave no answer in time, or none of use
    } outcome;
    QString error; // for Failed: why, in the spooler's words or ours
};
// Asks the server for its default destination.
ServerProbe ProbeServer(const PrintServer& server);

// One job on a CUPS queue: created with the destination's own options (the
// user's saved defaults among them), the given media, portrait orientation
// and the copies asked for, given its one PDF document and closed. Qt's own CUPS engine
// would do the submission, but it sends no portrait orientation and reports
// nothing when the spooler refuses the job.
struct SpoolRequest {
    QString destination; // "queue" or "queue/instance"
    QString title;
    QString media;
    int copies = 1;
    QByteArray pdf;
};
struct SpoolOutcome {
    bool taken = false;
    QString error; // when not taken: why, in the spooler's words or ours
};
SpoolOutcome SubmitJob(const PrintServer& server, const SpoolRequest& request);

} // namespace platform
