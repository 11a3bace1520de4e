#pragma once

#include <cstdint>
#include <string>

namespace bench {

// The processor's model name, from /proc/cpuinfo.
std::string CpuModel();

struct Filesystem {
    std::string Type = "unknown";
    std::string Source = "unknown";
    std::string MountPoint;
};

// The filesystem that holds the folder.
Filesystem FilesystemOf(const std::string& folder);

std::int64_t FreeBytes(const std::string& folder);

// Share of the file's pages in the page cache, 0..1.
double Residency(const std::string& path);

// Whether every byte of the file up to its length has blocks on the disk.
bool Whole(const std::string& path, std::int32_t size);

} // namespace bench
