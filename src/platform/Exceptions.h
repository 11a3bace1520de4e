#pragma once

#include <QString>

#include <exception>
#include <string>

namespace platform {

// The program's own errors. They are raised where an operation fails and
// caught only by TApplication::Guard at the event-handler boundary.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// A failed file operation, carrying a DOS-style error code (2 "File not found", ...).
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int ErrorCode() const noexcept { return code_; }

private:
    int code_;
};

class EPrinter : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform
