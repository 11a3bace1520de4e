// The system's file choosers as the user meets them: the filter entry they
// offer, and nothing of them left behind when the program ends.

#include "platform/Dialogs.h"

#include "support/ChooserDriver.h"
#include "support/QtPrinters.h"

#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

QStringList FilterEntries(QFileDialog& dialog)
{
    QStringList entries;
    if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
    return entries;
}

// Every file under a folder with its size and time of change.
std::map<QString, QString> Snapshot(const QString& folder)
{
    std::map<QString, QString> files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo info(it.next());
        files[info.filePath()] =
            QString::number(info.size()) + QLatin1Char(' ') + info.lastModified().toString(Qt::ISODateWithMs);
    }
    return files;
}

TEST(Choosers, NameTheFilterEntryWithoutItsPattern)
{
    platform::TOpenDialog open;
    open.Filter = QStringLiteral("All Files|*.*");
    platform::TSaveDialog save;
    save.Filter = QStringLiteral("All Files|*.*");
    const std::function<bool()> choosers[] = {[&] { return open.Execute(nullptr); },
                                              [&] { return save.Execute(nullptr); }};
    for (const auto& execute : choosers) {
        QStringList seen;
        ChooserDriver user({[&](QFileDialog& dialog) {
            seen = FilterEntries(dialog);
            dialog.reject();
        }});
        EXPECT_FALSE(execute());
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(seen, QStringList{QStringLiteral("All Files")});
    }
}

TEST(Choosers, LeaveNoSettingsInTheUsersConfiguration)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    ASSERT_TRUE(config.startsWith(QDir::homePath())) << "the test's own home: " << config.toStdString();
    const auto before = Snapshot(config);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("results.txt"));
    {
        ChooserDriver user({[&](QFileDialog& dialog) { ChooserDriver::Type(dialog, path); }});
        platform::TSaveDialog save;
        save.Filter = QStringLiteral("All Files|*.*");
        save.DefaultExt = QStringLiteral("txt");
        ASSERT_TRUE(save.Execute(nullptr));
        EXPECT_EQ(save.FileName, path);
    }
    QFile(path).open(QIODevice::WriteOnly);
    {
        ChooserDriver user({[&](QFileDialog& dialog) { ChooserDriver::Type(dialog, path); }});
        platform::TOpenDialog open;
        open.Filter = QStringLiteral("All Files|*.*");
        ASSERT_TRUE(open.Execute(nullptr));
    }
    EXPECT_EQ(Snapshot(config), before);
}

} // namespace
