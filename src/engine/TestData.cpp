#include "TestData.h"

#include "CachedFile.h"
#include "TestFileAccess.h"

#include "platform/process/Exceptions.h"
#include "platform/process/IoErrors.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

// The chosen file laid end to end from the start of the buffer, each copy
// read from its first byte.
void FillFromFile(const QString& name)
{
    CachedFile file;
    file.Bind(name);
    file.Open(platform::OpenKind::OpenUserFile);
    if (QueryFileSize(file) == 0) {
        std::memset(DataBuffer, 0, sizeof DataBuffer);
    } else {
        std::int32_t position = 0;
        std::int32_t left = BlockSize;
        while (left > 0) {
            const std::int64_t length = QueryFileSize(file);
            // A file emptied under us would otherwise make every read empty, for ever.
            if (length == 0)
                throw platform::EInOutError(platform::IoCode::ReadBeyondEof);
            const auto n = std::int32_t(std::min<std::int64_t>(length, left));
            file.Seek(0);
            file.Read(DataBuffer + position, n);
            left -= n;
            position += n;
        }
    }
    file.Close();
}

} // namespace

void FillDataBuffer(const BenchmarkSettings& settings)
{
    switch (settings.DataKind) {
    case TestDataKind::Zeroes:
        std::memset(DataBuffer, 0, sizeof DataBuffer);
        break;
    case TestDataKind::Random:
        for (unsigned char& byte : DataBuffer)
            byte = static_cast<unsigned char>(RandomBelow(256));
        break;
    case TestDataKind::File:
        FillFromFile(settings.SelectedFileName);
        break;
    }
}

} // namespace engine
