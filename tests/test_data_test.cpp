// The generator, the throughput figure and the data fill.

#include "engine/Passes.h"
#include "engine/TestData.h"
#include "platform/process/Exceptions.h"

#include "support/TempDrive.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

using namespace engine;

namespace {

// Restores the program-wide generator so that tests do not depend on their order.
class GeneratorState {
public:
    explicit GeneratorState(std::uint32_t state) : saved_(RandomState) { RandomState = state; }
    ~GeneratorState() { RandomState = saved_; }

private:
    std::uint32_t saved_;
};

BenchmarkSettings FileData(const QString& path)
{
    BenchmarkSettings settings;
    settings.DataKind = TestDataKind::File;
    settings.SelectedFileName = path;
    return settings;
}

QByteArray Buffer()
{
    return QByteArray(reinterpret_cast<const char*>(DataBuffer), BlockSize);
}

} // namespace

TEST(Generator, FirstRandomFillAfterStartIsAlwaysTheSame)
{
    GeneratorState fresh(0);
    BenchmarkSettings random;
    random.DataKind = TestDataKind::Random;
    FillDataBuffer(random);
    const unsigned char expected[] = {0, 8, 220, 51, 69, 171, 81, 41};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(DataBuffer[i], expected[i]) << "byte " << i;
    // A fill is 32768 steps: the state moved on by exactly that many.
    std::uint32_t state = 0;
    for (int i = 0; i < BlockSize; ++i)
        state = state * 134775813u + 1u;
    EXPECT_EQ(RandomState, state);
}

TEST(Generator, RandomBelowStaysInRangeAndZeroStillAdvances)
{
    GeneratorState fresh(12345);
    EXPECT_EQ(RandomBelow(0), 0);
    EXPECT_EQ(RandomState, 12345u * 134775813u + 1u);
    for (int i = 0; i < 10000; ++i) {
        EXPECT_LT(RandomBelow(510), 510);
        EXPECT_LT(RandomBelow(32766), 32766);
    }
    EXPECT_EQ(RandomBelow(1), 0);
}

// Kilobytes of 1024 bytes per second from the elapsed microseconds; under
// ten of them, no figure.
// The wider draw is RandomBelow's rule with the range taken whole: the
// same number wherever 16 bits hold the range, and past them every block
// of the range within reach, none beyond it.
TEST(Generator, WiderDrawKeepsRandomBelowAndReachesEveryBlock)
{
    for (const std::uint16_t n : {std::uint16_t(0), std::uint16_t(1), std::uint16_t(510), std::uint16_t(65535)}) {
        std::uint32_t state = 0x12345678u;
        RandomState = state;
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(RandomBelowWide(state, n), RandomBelow(n)) << n;
        EXPECT_EQ(state, RandomState);
    }
    const struct {
        std::int64_t range;
    } ranges[] = {{65536}, {65534 * 4 + 2}, {std::int64_t(1) << 22}};
    for (const auto& r : ranges) {
        std::vector<bool> reached(std::size_t(r.range));
        std::int64_t highest = 0;
        for (std::int64_t i = 0; i < r.range * 24; ++i) {
            const std::int64_t block = DrawBlock(r.range);
            ASSERT_LT(block, r.range);
            reached[std::size_t(block)] = true;
            highest = std::max(highest, block);
        }
        EXPECT_EQ(highest, r.range - 1);
        EXPECT_EQ(std::count(reached.begin(), reached.end(), false), 0) << r.range;
    }
}

TEST(CellText, FiguresAndTheTenMicrosecondFloor)
{
    struct Case {
        std::int32_t bytes;
        std::int64_t microseconds;
        const char* text;
    };
    const Case cases[] = {
        {16777216, 4000000, "4096 kb/sec"},
        {100000, 55000, "1763 kb/sec"},
        {16777216, 9, "N/A"},
        {16777216, 10, "1638400000 kb/sec"},
        {16777216, 2931, "5589901 kb/sec"}, // a cached pass of today: 2.9 ms
        {0, 0, "N/A"},
        {1073741824, 10, "104857600000 kb/sec"}, // past 2^31, not wrapped
        {2147483647, 10, "209715100000 kb/sec"},
        {16777216, -5, "N/A"},
    };
    for (const Case& c : cases) {
        const CellResult pass{TimedReason(c.microseconds), c.bytes, 1, c.microseconds};
        EXPECT_EQ(CellText(pass).toStdString(), c.text) << c.bytes << " bytes in " << c.microseconds << " us";
    }
}

TEST(Fill, ZeroesClearWhatAReadPassLeft)
{
    std::memset(DataBuffer, 0xAB, sizeof DataBuffer);
    FillDataBuffer(BenchmarkSettings{});
    EXPECT_EQ(Buffer(), QByteArray(BlockSize, '\0'));
}

TEST(Fill, FileDataIsLaidEndToEnd)
{
    TempDrive drive;
    ASSERT_TRUE(drive.Valid());
    QByteArray pattern;
    for (int i = 0; i < 40000; ++i)
        pattern += char(i * 7 + i / 251);
    for (int size : {1, 10000, 32768, 40000}) {
        const QByteArray contents = pattern.left(size);
        const QString path = WriteFile(drive.File(QStringLiteral("data-%1.bin").arg(size)), contents);
        std::memset(DataBuffer, 0xAB, sizeof DataBuffer);
        FillDataBuffer(FileData(path));
        QByteArray expected;
        while (expected.size() < BlockSize)
            expected += contents;
        EXPECT_EQ(Buffer(), expected.left(BlockSize)) << size << "-byte file";
    }
}

TEST(Fill, EmptyFileGivesZeroes)
{
    TempDrive drive;
    const QString path = WriteFile(drive.File(QStringLiteral("empty")), {});
    std::memset(DataBuffer, 0xAB, sizeof DataBuffer);
    FillDataBuffer(FileData(path));
    EXPECT_EQ(Buffer(), QByteArray(BlockSize, '\0'));
}

TEST(Fill, ReadOnlyDataFileIsOnlyRead)
{
    TempDrive drive;
    const QString path = WriteFile(drive.File(QStringLiteral("readonly")), "xyz");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    FillDataBuffer(FileData(path));
    EXPECT_EQ(Buffer().left(6), QByteArray("xyzxyz"));
}

TEST(Fill, MissingOrUnchosenFileIsFileNotFound)
{
    TempDrive drive;
    for (const QString& name : {drive.File(QStringLiteral("missing")), QString()}) {
        try {
            FillDataBuffer(FileData(name));
            ADD_FAILURE() << "no error for '" << name.toStdString() << "'";
        } catch (const platform::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode(), 2);
            EXPECT_EQ(e.Message(), QStringLiteral("File not found"));
        }
    }
}

// A file whose length does not say what it holds is refused at its open,
// before a byte is read and without waiting for a FIFO's writer; the
// command line and the chooser refuse such a file sooner, and this holds
// for one that became such a file since.
TEST(Fill, FileOfNoTrueLengthIsAccessDenied)
{
    TempDrive drive;
    const QString fifo = drive.File(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& name : {fifo, QStringLiteral("/dev/urandom"), QStringLiteral("/proc/self/status")}) {
        SCOPED_TRACE(name.toStdString());
        std::memset(DataBuffer, 0xAB, sizeof DataBuffer);
        try {
            FillDataBuffer(FileData(name));
            ADD_FAILURE() << "no error";
        } catch (const platform::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode(), 5);
        }
        EXPECT_EQ(Buffer(), QByteArray(BlockSize, char(0xAB)));
    }
}
