#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Writes `size` bytes as the whole file at name, as Save writes a report,
// so that the save never hands a file to someone else:
// - A symbolic link on the way is followed only when it belongs to the user
//   who saves or to the owner of the file it points to.
// - An existing report that nobody may write (no write bit) is not
//   replaced, root included; nor is one this user may not write.
// - An existing report keeps its old contents until the new ones are
//   complete: a new file, given the old one's owner, group and mode, takes
//   its place. Where that cannot be done (another user's report saved by
//   someone else than root, a report with other links, a folder this user
//   may not write in), it is written in place.
// - A new report is made with O_EXCL and mode 0600, as every file the program
//   makes; a device such as /dev/full is written as it is. A new report that
//   fails part-way is removed.
// Every step completes or raises EInOutError.
void SaveWholeFile(std::string_view name, const char* bytes, std::size_t size);

} // namespace platform
