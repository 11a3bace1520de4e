#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Reads the file at `name` (bytes, as the system takes them) whole into
// `bytes`: 0, or the errno of the failing open or read, EFBIG past `most`
// bytes. A pipe or a file of /proc is read to its end as a file is.
int ReadWholeFile(std::string_view name, std::size_t most, std::string& bytes);

} // namespace platform
