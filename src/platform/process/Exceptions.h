#pragma once

#include <QString>

#include <exception>
#include <string>

namespace platform {

// The program's own errors. They are raised where an operation fails and
// caught only by TMessagePump::Guard at the event-handler boundary.
class Exception : public std::exception {
public:
    // detail: what the error is about, on a line of its own below the
    // message ("/dev/shm/KORVA.$$$ belongs to another user."); mostly none.
    explicit Exception(QString message, QString detail = {})
        : message_(std::move(message)), detail_(std::move(detail)), utf8_(message_.toStdString())
    {
    }
    const QString& Message() const noexcept { return message_; }
    const QString& Detail() const noexcept { return detail_; }
    // As the error box and stderr show it: the message and ".", then the
    // detail after a line break (CR LF, as the program's boxes write them).
    QString Text() const;
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    QString detail_;
    std::string utf8_;
};

// A failed file operation, carrying a DOS-style error code (2 "File not found", ...).
class EInOutError : public Exception {
public:
    explicit EInOutError(int code, QString detail = {});
    int ErrorCode() const noexcept { return code_; }

private:
    int code_;
};

class EPrinter : public Exception {
public:
    using Exception::Exception;
};

// The silent exception: ends the event handler and shows nothing. Raised
// where the program is ending (a signal) while a handler waits.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

} // namespace platform
