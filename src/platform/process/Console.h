#pragma once

#include <cstddef>

namespace platform {

// Progress is drawn only on a terminal; a log or a pipe gets none.
bool StderrIsTerminal();
// The width of stderr's terminal in characters, or 0 where it does not say.
int StderrColumns();
// A terminal on stdout gets the lines of the report ended by LF alone.
bool StdoutIsTerminal();

// Straight to descriptor 2, unbuffered; a failed write is dropped.
void WriteStderr(const char* bytes, std::size_t count);

// A standard descriptor that was closed at start (`corvane >&-`) is taken
// by /dev/null opened for reading only: no file the program opens lands on
// it, and writes to a closed stdout fail (EBADF) as they should. First
// thing in main().
void HoldStandardDescriptors();

// Standard output as scripts rely on it: unbuffered, every byte written
// or the failure kept; after a failure nothing more is tried.
void WriteStdout(const char* bytes, std::size_t count);
// Closes stdout and gives the errno of its first failed write or of the
// close; 0 when everything went out.
int CloseStdout();

// Whether the windows have somewhere to appear: an X or Wayland display, or
// a Qt platform chosen by QT_QPA_PLATFORM that needs none (offscreen, vnc).
bool HasDisplay();

} // namespace platform
