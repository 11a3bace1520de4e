#pragma once

#include <QString>

namespace platform {

class EInOutError;

// DOS-style codes that the program itself produces.
namespace IoCode {
inline constexpr int FileNotFound = 2;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidDrive = 15;
inline constexpr int ReadBeyondEof = 100;
inline constexpr int DiskFull = 101;
inline constexpr int FileNotOpen = 103;
} // namespace IoCode

// What the failing call was doing: EIO means a read fault on a read and a
// write fault on a write.
enum class IoOp { Read, Write, Other };

// The one errno -> DOS code table.
int DosErrorFromErrno(int err, IoOp op);

// The one code -> message table.
QString IoErrorMessage(int code);

// The one errno -> cause table: the system's reason in words, as strerror
// gives it in English, where the program knows more ("File too large (the
// process's file-size limit)"). For the second line of a message.
QString IoErrorCause(int err);

// Where a file error's ENOSPC is no lack of blocks but of inodes: `folder`
// (a descriptor of the folder the file is, or was to be, made in, shown as
// folderName) has free blocks and no free inodes. The cause then says so.
void TellLackOfInodes(EInOutError& error, int folder, const QString& folderName);

// Raises EInOutError for an errno, or for the current one.
[[noreturn]] void RaiseError(int err, IoOp op = IoOp::Other);
[[noreturn]] void RaiseLastError(IoOp op);

} // namespace platform
