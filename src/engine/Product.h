#pragma once

#include <array>

namespace engine {

// The program's name, as every window, box and heading gives it.
inline constexpr char kTitle[] = "Corvane for Windows 95";
// The setup window's version line (and the printout's), with the project's
// version; defined apart, so that a new version rebuilds one file.
extern const char kVersionLine[];
inline constexpr char kNoticeLine[] = "Copyright (c) The Corvane Authors";

// The test-file sizes offered: index i is 2^i megabytes. The sizes past
// 1gb get past the write caches of today's disks.
inline constexpr std::array<const char*, 17> kSizeTexts{"1mb",  "2mb",   "4mb",   "8mb",   "16mb", "32mb",
                                                        "64mb", "128mb", "256mb", "512mb", "1gb",  "2gb",
                                                        "4gb",  "8gb",   "16gb",  "32gb",  "64gb"};

} // namespace engine
