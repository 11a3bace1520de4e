#pragma once

#include "platform/files/FileServices.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// Points this process's CUPS clients (Qt's and the program's) at another
// print server for its lifetime, on the GUI thread, where libcups keeps it.
class PrintServerAt {
public:
    explicit PrintServerAt(const QByteArray& server);
    ~PrintServerAt();
    PrintServerAt(const PrintServerAt&) = delete;
    PrintServerAt& operator=(const PrintServerAt&) = delete;

private:
    QByteArray previous_;
};

// A print server that takes every connection and never answers, nor reads:
// a local socket or a TCP port on the loopback, named by CUPS_SERVER for the
// object's lifetime. It accepts in the event loop.
class SilentPrintServer {
public:
    enum class Kind { LocalSocket, Tcp };
    explicit SilentPrintServer(Kind kind);
    ~SilentPrintServer();

    // As CUPS_SERVER names it, and as the program's messages do.
    QString Name() const { return name_; }
    int Connections() const { return int(accepted_.size()); }
    // Runs after each connection it took.
    std::function<void()> onConnection;

private:
    QTemporaryDir dir_;
    QString name_;
    platform::FileDescriptor listener_;
    std::vector<platform::FileDescriptor> accepted_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<PrintServerAt> pointed_;
};
