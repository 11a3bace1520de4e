/*
 * Supplies the benchmark's clocks, its clean-up on failure and the bare read and write loops that
 * passes are compared with. The loops open the file, time only their transfers and then close it.
 * An error in any of these steps goes through Fail, which removes what was noted and exits, so a
 * returned time stands for a complete run. Whoever makes a file, folder or mount must note it for
 * the clean-up to know of it.
 */
#include "BareLoops.h"

#include "engine/TestData.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace bench {
namespace {

using engine::BlockSize;
using engine::DataBuffer;

std::vector<std::string> createdFiles;
std::vector<std::string> createdFolders;
std::vector<std::function<void()>> undos;

// One system call a transfer, as the passes make it.
void ReadBlock(int fd, std::int32_t count, off_t offset, const std::string& path)
{
    // A short transfer is a failure too, so a file smaller than the size asked for cannot give a
    // time for fewer bytes.
    if (::pread(fd, DataBuffer, std::size_t(count), offset) != count)
        Fail("pread " + path);
}

void WriteBlock(int fd, std::int32_t count, off_t offset, const std::string& path)
{
    if (::pwrite(fd, DataBuffer, std::size_t(count), offset) != count)
        Fail("pwrite " + path);
}

} // namespace

double Now()
{
    // The monotonic clock does not jump when the system time is set.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ProcessorTime()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void NoteCreatedFile(const std::string& path)
{
    createdFiles.push_back(path);
}

void NoteCreatedFolder(const std::string& path)
{
    createdFolders.push_back(path);
}

void NoteUndo(std::function<void()> undo)
{
    undos.push_back(std::move(undo));
}

void RemoveCreated()
{
    for (const std::string& file : createdFiles)
        ::unlink(file.c_str());
    createdFiles.clear();
    // Files go first, while a mount holding them is still in place; mounts go before the folders,
    // since a mount point cannot be removed while in use.
    for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo)
        (*undo)();
    undos.clear();
    // In reverse, a folder made inside another goes before its parent, as rmdir takes only empty
    // folders.
    for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder)
        ::rmdir(folder->c_str());
    createdFolders.clear();
}

void Fail(const std::string& what)
{
    FailWith(what + ": " + std::strerror(errno));
}

void FailWith(const std::string& message)
{
    std::fprintf(stderr, "corvane-bench: %s\n", message.c_str());
    RemoveCreated();
    // exit does not unwind the stack, so clean-up rests on the noted lists, not on destructors of
    // the callers' locals.
    std::exit(1);
}

platform::FileDescriptor Open(const std::string& path, int flags)
{
    platform::FileDescriptor fd(::open(path.c_str(), flags, 0666));
    if (!fd.Valid())
        Fail("open " + path);
    return fd;
}

void Close(platform::FileDescriptor& fd, const std::string& path)
{
    // The descriptor's Close hands back the error number, which is put in errno for Fail to
    // report. Some write errors surface only at close.
    if (const int error = fd.Close()) {
        errno = error;
        Fail("close " + path);
    }
}

namespace {

template <class Transfer>
double SequentialLoop(const std::string& path, std::int32_t size, int flags, Transfer transfer)
{
    platform::FileDescriptor fd = Open(path, flags);
    const double start = Now();
    off_t offset = 0;
    // The last transfer may be short: 80 KB goes as 32, 32 and 16 KB.
    for (std::int32_t left = size; left > 0; left -= BlockSize, offset += BlockSize)
        transfer(fd.Get(), std::min(left, BlockSize), offset, path);
    const double elapsed = Now() - start;
    Close(fd, path);
    return elapsed;
}

} // namespace

double BareSequentialRead(const std::string& path, std::int32_t size, int flags)
{
    return SequentialLoop(path, size, flags, ReadBlock);
}

double BareSequentialWrite(const std::string& path, std::int32_t size, int flags)
{
    return SequentialLoop(path, size, flags, WriteBlock);
}

double BareRandomRead(const std::string& path, std::int32_t size, int flags)
{
    // 64 MB is 2048 blocks, which gives a range of 2046. The file must have at least three blocks
    // for the range to be above zero.
    const auto range = std::uint16_t(size / BlockSize - 2);
    platform::FileDescriptor fd = Open(path, flags);
    const double start = Now();
    for (std::int32_t left = size; left > 0; left -= BlockSize) {
        const off_t offset = std::int32_t(engine::RandomBelow(range)) * BlockSize;
        ReadBlock(fd.Get(), BlockSize, offset, path);
    }
    const double elapsed = Now() - start;
    Close(fd, path);
    return elapsed;
}

double BareRandomWrite(const std::string& path, std::int32_t size, int flags, bool lengthFirst)
{
    // The largest 32-bit size gives 65535 blocks, which still fits in 16 bits.
    const auto range = std::uint16_t(size / BlockSize);
    platform::FileDescriptor fd = Open(path, flags);
    // With the length set beforehand, the timed writes fall inside the file and do not have to
    // extend it.
    if (lengthFirst && ::ftruncate(fd.Get(), size) != 0)
        Fail("ftruncate " + path);
    const double start = Now();
    for (std::int32_t left = size; left > 0; left -= BlockSize) {
        const off_t offset = std::int32_t(engine::RandomBelow(range)) * BlockSize;
        WriteBlock(fd.Get(), BlockSize, offset, path);
    }
    const double elapsed = Now() - start;
    Close(fd, path);
    return elapsed;
}

} // namespace bench
