// The cached passes leave the test file in the page cache; the non-cached
// ones must not: that difference is what the two columns compare.

#include "engine/Passes.h"
#include "engine/TestData.h"

#include "support/TempDrive.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace engine;

namespace {

// Share of the file's pages that are in the page cache, 0 to 1.
double Resident(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    const off_t size = fd < 0 ? 0 : ::lseek(fd, 0, SEEK_END);
    if (size <= 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Mapping the file reads none of it in, and mincore only asks which pages are resident, so the
    // measurement does not change what it measures.
    void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    const long page = ::sysconf(_SC_PAGESIZE);
    // One byte per page, rounded up as mincore requires: with 4096-byte pages, 8388608 bytes need
    // 2048 entries and 4097 bytes need 2.
    std::vector<unsigned char> pages((size + page - 1) / page);
    const bool ok = map != MAP_FAILED && ::mincore(map, size_t(size), pages.data()) == 0;
    if (map != MAP_FAILED)
        ::munmap(map, size_t(size));
    ::close(fd);
    if (!ok)
        return -1;
    long resident = 0;
    // Only the lowest bit of each entry says whether the page is resident; the others are
    // reserved.
    for (unsigned char p : pages)
        resident += p & 1;
    return double(resident) / double(pages.size());
}

// Asks the kernel to drop the file's pages. The fsync has to come first, because
// POSIX_FADV_DONTNEED leaves dirty pages in place; length 0 means up to the end of the file.
void Evict(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

} // namespace

TEST(CacheResidency, NonCachedPassesBypassThePageCache)
{
    TempDrive drive;
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(drive.Path()).constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the build tree is on tmpfs, which caches even O_DIRECT files";

    RunFields run;
    run.NameTestFile(drive.TestFile());
    run.TestFileSize = 8 * 1048576;

    run.Cached = true;
    SequentialWritePass(run);
    SequentialReadPass(run);
    RandomReadPass(run);
    EXPECT_GT(Resident(drive.TestFile()), 0.9) << "after the cached passes";

    // Without this, pages left by the cached passes would be counted against the non-cached ones
    // below.
    Evict(drive.TestFile());
    ASSERT_LT(Resident(drive.TestFile()), 0.05) << "this system keeps pages that were asked to go";

    run.Cached = false;
    SequentialWritePass(run);
    ASSERT_EQ(run.Withheld, NoFigure::None) << "O_DIRECT refused in " << drive.Path().toStdString();
    SequentialReadPass(run);
    RandomReadPass(run);
    EXPECT_EQ(QFile(drive.TestFile()).size(), run.TestFileSize);
    // With 4096-byte pages, at most 102 of the 2048 may be resident.
    EXPECT_LT(Resident(drive.TestFile()), 0.05) << "after the non-cached passes";
}
