/*
 * Converts file names between raw bytes and QString, and renders them for messages. Decoding turns
 * each byte it cannot read as UTF-8 into a lone low surrogate; encoding, the validity test and the
 * display form all look for those surrogates, so they depend on the same mapping. Names typed as
 * relative are joined to the decoded working folder. Text from a file chooser is encoded part by
 * part and checked against the disk, with a folder scan where the encoded name is absent.
 */
#include "platform/files/FileNames.h"

#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Bytes below 0x80 always decode by themselves, so marks run only from U+DC80 to U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00; // + the byte, for 0x80 .. 0xFF

bool IsEscapedByte(char16_t c)
{
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

void AppendCodePoint(QString& text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(char16_t(c));
    }
}

// The UTF-8 sequence at bytes[i], RFC 3629 strict (no overlong form, no
// surrogate, nothing past U+10FFFF); its length, 0 when there is none.
std::size_t DecodeOne(std::string_view bytes, std::size_t i, char32_t& c)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are left out because they could only begin overlong forms; F5 and above would
        // pass U+10FFFF.
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    // E2 82 AC: the lead leaves 0x2, then 0x82, then 0x20AC.
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, F4 90 80 80 gives 0x110000.
    // ED B2 80 would give U+DC80, the same unit as the mark for byte 0x80.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Calls `each` with every code point of the text; a lone surrogate comes as it is.
template <class F> void ForEachCodePoint(const QString& text, F each)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            each(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            each(char32_t(c.unicode()));
        }
    }
}

// Surrogates must be replaced before the call; here they would be encoded as three bytes that are
// not valid UTF-8.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

QString Hex(unsigned byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

bool Exists(const std::string& path)
{
    // lstat does not follow a final link, so a dangling link still counts as an entry.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of folder that Qt shows as `shown`; empty when there is none.
std::string EntryShownAs(const std::string& folder, const QString& shown)
{
    // An empty folder means the first part of a relative path, hence the working folder.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), &::closedir);
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir.get()))
        if (QFile::decodeName(entry->d_name) == shown)
            return entry->d_name;
    return {};
}

} // namespace

QString TextOfName(std::string_view bytes)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    // A broken sequence gives up only its first byte, and decoding resumes at the next: E2 82 41
    // becomes U+DCE2, U+DC82, "A".
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        if (const std::size_t length = DecodeOne(bytes, i, c)) {
            AppendCodePoint(text, c);
            i += length;
        } else {
            text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return text;
}

std::string NameBytes(const QString& name)
{
    std::string bytes;
    bytes.reserve(std::size_t(name.size()));
    ForEachCodePoint(name, [&bytes](char32_t c) {
        if (IsEscapedByte(char16_t(c)))
            bytes += char(c - kEscapeBase);
        else
            AppendUtf8(bytes, QChar::isSurrogate(c) ? char32_t(QChar::ReplacementCharacter) : c);
    });
    return bytes;
}

bool NameIsUtf8(const QString& name)
{
    bool valid = true;
    // Proper pairs arrive joined, so a surrogate seen here is a lone one.
    ForEachCodePoint(name, [&valid](char32_t c) { valid = valid && !QChar::isSurrogate(c); });
    return valid;
}

QString ShownName(const QString& name)
{
    QString shown;
    // A C1 control is shown as its two UTF-8 bytes, the second equal to the code point: U+009B
    // gives \xC2\x9B.
    ForEachCodePoint(name, [&shown](char32_t c) {
        if (IsEscapedByte(char16_t(c))) {
            shown += Hex(unsigned(c - kEscapeBase));
        } else if (c < 0x20 || c == 0x7F) {
            shown += Hex(unsigned(c));
        } else if (c >= 0x80 && c <= 0x9F) {
            // C1 controls: a terminal may take U+009B for the start of an escape sequence.
            shown += Hex(0xC2) + Hex(unsigned(c) & 0xFF);
        } else if (c == '\\') {
            // Doubled, so that a name containing the characters \x41 cannot be mistaken for an
            // escaped byte.
            shown += QStringLiteral("\\\\");
        } else {
            AppendCodePoint(shown, QChar::isSurrogate(c) ? char32_t(QChar::ReplacementCharacter) : c);
        }
    });
    return shown;
}

QString AbsoluteName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    QString rest = name;
    while (rest.startsWith(QStringLiteral("./")))
        rest.remove(0, 2);
    // With a null buffer getcwd allocates the result by malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    // Without a working folder, still never a name that reads as a drive letter.
    if (!folder)
        return QStringLiteral("./") + rest;
    QString absolute = TextOfName(folder.get());
    // The root folder already ends in a slash.
    if (!absolute.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    return absolute + rest;
}

std::string ChosenFileBytes(const QString& chosen)
{
    std::string path;
    bool found = true; // every part so far exists
    // Empty parts are kept, so leading and repeated slashes are rebuilt as they were.
    const QStringList parts = chosen.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            path += '/';
        const QString& part = parts[i];
        std::string bytes = NameBytes(part);
        // After a part that is missing and not recovered, the rest is taken as encoded without
        // further lookups.
        if (found && !part.isEmpty() && !Exists(path + bytes)) {
            found = false;
            // Qt shows undecodable bytes as U+FFFD. An entry 61 FF appears as "a" plus U+FFFD,
            // which encodes to 61 EF BF BD and is not found; the scan then returns 61 FF.
            if (part.contains(QChar(QChar::ReplacementCharacter))) {
                const std::string entry = EntryShownAs(path, part);
                if (!entry.empty()) {
                    bytes = entry;
                    found = true;
                }
            }
        }
        // The recovered bytes join the path, so later parts are looked up in the real folder.
        path += bytes;
    }
    return path;
}

} // namespace platform
