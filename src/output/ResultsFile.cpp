#include "ResultsFile.h"

#include "engine/Product.h"
#include "platform/Exceptions.h"
#include "platform/FileServices.h"
#include "platform/IoErrors.h"
#include "platform/Signals.h"

#include <QByteArray>
#include <QFileInfo>

#include <array>

namespace output {
namespace {

constexpr qsizetype kFieldWidth = 15;

// Each exactly 17 characters: the trailing blanks line up the first column.
const std::array<const char*, 4> kRowCaptions{
    "Sequential Write:", "Sequential Read: ", "Random Write:    ", "Random Read:     "};

// Right-aligned in the field, or whole when it does not fit. The width is in
// characters: a UTF-8 "ü" is two bytes but takes one place.
void AppendField(QByteArray& line, const QString& text)
{
    const qsizetype characters = text.toUcs4().size();
    if (characters < kFieldWidth)
        line.append(kFieldWidth - characters, ' ');
    line.append(text.toUtf8());
}

} // namespace

QByteArray ResultsFileBytes(const ResultsTexts& texts)
{
    QByteArray bytes;
    const auto line = [&bytes](const QByteArray& text) {
        bytes.append(text);
        bytes.append("\r\n");
    };
    line(QByteArray(engine::kTitle) + "  -  Test Results");
    line({});
    line(texts.DriveLine.toUtf8());
    line(texts.DataLine.toUtf8());
    line({});
    line("                       Cached        Non-Cached");
    for (std::size_t row = 0; row < kRowCaptions.size(); ++row) {
        QByteArray text(kRowCaptions[row]);
        AppendField(text, texts.Cached[row]);
        AppendField(text, texts.NonCached[row]);
        line(text);
    }
    return bytes;
}

namespace {

// Only a regular file is ours to remove (never a device such as /dev/full);
// through a link, the file that received the bytes.
void RemovePartialFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        platform::DeleteFileByName(info.canonicalFilePath().toStdString());
}

void WriteAll(const platform::FileDescriptor& file, const QByteArray& bytes)
{
    const auto size = std::size_t(bytes.size());
    if (platform::CachedWrite(file.Get(), bytes.constData(), size) != size)
        throw platform::EInOutError(platform::IoCode::DiskFull);
}

// An existing report is replaced only once the new one is complete: the
// user chose to replace it, not to lose it to a full disk.
void ReplaceWhole(const QByteArray& bytes, const std::string& target)
{
    std::string replacement;
    platform::FileDescriptor file = platform::CreateReplacement(target, replacement);
    try {
        const platform::UnfinishedFile unfinished(file.Get(), replacement);
        WriteAll(file, bytes);
        platform::CommitReplacement(file, replacement, target);
    } catch (...) {
        file.Reset();
        platform::DeleteFileByName(replacement);
        throw;
    }
}

} // namespace

void WriteResultsFile(const ResultsTexts& texts, const QString& path)
{
    const QByteArray bytes = ResultsFileBytes(texts);
    const std::string name = path.toStdString();
    if (const auto existing = platform::ExistingRegularFile(name)) {
        ReplaceWhole(bytes, *existing);
        return;
    }
    // A new name, or a device such as /dev/full: written where it is.
    platform::FileDescriptor file = platform::CachedOpen(name, platform::OpenKind::CreateUserFile);
    try {
        const platform::UnfinishedFile unfinished(file.Get(), name);
        WriteAll(file, bytes);
        platform::CachedClose(file);
    } catch (...) {
        file.Reset();
        RemovePartialFile(path);
        throw;
    }
}

} // namespace output
