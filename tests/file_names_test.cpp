// File names as bytes: what Qt's text can carry, how a message shows them,
// and which file a chooser's lossy text pointed at.

#include "platform/files/FileNames.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

using platform::NameBytes;
using platform::NameIsUtf8;
using platform::ShownName;
using platform::TextOfName;

// Every name comes back byte for byte; only UTF-8 counts as carried.
TEST(FileNames, EveryNameKeepsItsBytesAndOnlyUtf8CountsAsText)
{
    const struct {
        const char* what;
        std::string bytes;
        bool utf8;
        const char* shown; // UTF-8
    } cases[] = {
        {"ASCII", "/tmp/data.bin", true, "/tmp/data.bin"},
        {"two, three and four bytes", "d\xC3\xA4t\xE2\x82\xAC\xF0\x9F\x98\x80", true,
         "d\xC3\xA4t\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // Qt's own decoding drops a leading byte-order mark.
        {"byte-order mark first",
         "\xEF\xBB\xBF"
         "bom",
         true,
         "\xEF\xBB\xBF"
         "bom"},
        {"Latin-1", "caf\xE9.bin", false, "caf\\xE9.bin"},
        {"a lone continuation byte", "a\x80z", false, "a\\x80z"},
        {"a sequence cut short", "a\xC3", false, "a\\xC3"},
        {"an overlong slash", "a\xC0\xAF", false, "a\\xC0\\xAF"},
        {"a surrogate in UTF-8", "\xED\xA0\x80", false, "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},
        {"controls and a backslash", "a\nb\tc\x7F\\d", true, "a\\x0Ab\\x09c\\x7F\\\\d"},
        {"a C1 control",
         "a\xC2\x9B"
         "b",
         true, "a\\xC2\\x9Bb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = TextOfName(c.bytes);
        EXPECT_EQ(NameBytes(text), c.bytes);
        EXPECT_EQ(NameIsUtf8(text), c.utf8);
        if (c.utf8) {
            EXPECT_EQ(text.toStdString(), c.bytes); // what the file services get
        }
        EXPECT_EQ(NameBytes(ShownName(text)), std::string(c.shown));
    }
}

TEST(FileNames, RelativeNamesJoinTheWorkingFolderAsGiven)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString folder = base.filePath(QStringLiteral("w\u00e4rk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    const QString here = QDir::currentPath();
    EXPECT_EQ(platform::AbsoluteName(QStringLiteral("/etc/x")), QStringLiteral("/etc/x"));
    EXPECT_EQ(platform::AbsoluteName(QStringLiteral("c:x")), here + QStringLiteral("/c:x"));
    EXPECT_EQ(platform::AbsoluteName(QStringLiteral("./x")), here + QStringLiteral("/x"));
    // ".." stays: through a link it is not the folder that the text suggests.
    EXPECT_EQ(platform::AbsoluteName(QStringLiteral("l/../x/")), here + QStringLiteral("/l/../x/"));
    QDir::setCurrent(before);
}

// A chooser shows "caf\xE9.bin" as "caf\uFFFD.bin" and gives that back.
TEST(FileNames, AChoosersTextLeadsToTheFileItShowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string latin1 = folder + "/caf\xE9.bin";
    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("x"))).open(QIODevice::WriteOnly));
    // Qt, which cannot name it, could not remove it with the folder.
    struct Removed {
        const std::string& path;
        ~Removed() { ::unlink(path.c_str()); }
    } removed{latin1};
    FILE* file = std::fopen(latin1.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    const QString shown = QFile::decodeName(QByteArray::fromStdString(latin1));
    EXPECT_EQ(platform::ChosenFileBytes(shown), latin1);
    EXPECT_NE(NameBytes(shown), latin1);
    for (const QString& name : {dir.filePath(QStringLiteral("x")), dir.filePath(QStringLiteral("new.txt")),
                                dir.filePath(QStringLiteral("new\uFFFD.txt"))})
        EXPECT_EQ(platform::ChosenFileBytes(name), NameBytes(name)) << name.toStdString();
}

} // namespace
