#pragma once

#include <cstddef>

namespace platform {

// Progress is drawn only on a terminal; a log or a pipe gets none.
bool StderrIsTerminal();

// Straight to descriptor 2, unbuffered; a failed write is dropped.
void WriteStderr(const char* bytes, std::size_t count);

// Whether the windows have somewhere to appear: an X or Wayland display, or
// a Qt platform chosen by QT_QPA_PLATFORM that needs none (offscreen, vnc).
bool HasDisplay();

} // namespace platform
