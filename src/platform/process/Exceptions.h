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

protected:
    void SetDetail(QString detail) { detail_ = std::move(detail); }

private:
    QString message_;
    QString detail_;
    std::string utf8_;
};

// A file that the program will not touch, and why, in words that follow
// its path: "belongs to another user.".
struct FileRefusal {
    QString path;
    QString why;
    bool isEmpty() const { return why.isEmpty(); }
    QString Line() const { return path + QLatin1Char(' ') + why; }
    static FileRefusal Of(const std::string& path, const char* why)
    {
        return {QString::fromStdString(path), QLatin1String(why)};
    }
};

// A failed file operation, carrying a DOS-style error code (2 "File not
// found", ...), and where it came from the system, its errno. Its second
// line names the file and the cause: "PATH: Disk quota exceeded", or a
// refusal's "PATH belongs to another user.".
class EInOutError : public Exception {
public:
    explicit EInOutError(int code, QString detail = {});
    EInOutError(int code, const FileRefusal& refusal);
    // From the system's errno err, with the code DosErrorFromErrno gives it.
    static EInOutError FromErrno(int err, int code);

    int ErrorCode() const noexcept { return code_; }
    int SystemError() const noexcept { return errno_; }
    // The file it concerns, once known; empty before.
    const QString& Path() const noexcept { return path_; }
    // Why, in words: what follows the path on the second line.
    const QString& Cause() const noexcept { return cause_; }

    // Names the file, where nothing named one yet: the second line becomes
    // "PATH: CAUSE" (or the path alone, with no cause known). A cause that
    // names its own place ("No free inodes on FOLDER") stands alone.
    void Locate(const QString& path);
    void SetCause(QString cause, bool namesPlace);

private:
    void Compose();

    int code_;
    int errno_ = 0;
    QString path_;
    QString cause_;
    bool causeNamesPlace_ = false;
    bool givenDetail_ = false; // a refusal's, or a text of the raiser's own: kept as it is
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
