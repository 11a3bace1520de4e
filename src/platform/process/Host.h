#pragma once

#include <string>

namespace platform {

// The machine's name as gethostname(2) gives it; empty when it gives none.
std::string HostName();

} // namespace platform
