#pragma once

#include <QString>

namespace platform {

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

// Raises EInOutError for an errno, or for the current one.
[[noreturn]] void RaiseError(int err, IoOp op = IoOp::Other);
[[noreturn]] void RaiseLastError(IoOp op);

} // namespace platform
