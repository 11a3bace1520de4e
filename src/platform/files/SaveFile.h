#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Writes `size` bytes as the whole file at name: the one way every output
// file of the program (a report, a PDF) is saved, so that a save never
// hands a file to someone else nor writes into one of theirs:
// - The folders on the way are walked once and held (HeldFolder.h): a link
//   is followed only when it belongs to the user who saves or to the owner
//   of what it leads to; every later step works on the held folder.
// - An existing file that nobody may write (no write bit) is not replaced,
//   root included; nor is one this user may not write, one with other names
//   (hard links), or, in a sticky folder that everybody may write in, one
//   of neither this user nor the folder's owner (as the kernel's
//   protected_regular refuses it).
// - An existing file keeps its old contents until the new ones are
//   complete: a new file beside it, given the old one's owner, group and
//   mode, takes its place. Where that cannot be done (another user's file
//   saved by someone else than root, a folder this user may not write in),
//   it is written in place.
// - A new file is made with O_EXCL and mode 0600, as every file the program
//   makes; a device such as /dev/full is written as it is. A new file that
//   fails part-way is removed.
// Every step completes or raises EInOutError.
void SaveWholeFile(std::string_view name, const char* bytes, std::size_t size);

} // namespace platform
