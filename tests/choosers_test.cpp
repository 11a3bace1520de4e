// The system's file choosers as the user meets them: the filter entry they
// offer, and nothing of them left behind when the program ends.

#include "platform/Dialogs.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Runs the step on the next file dialog that is shown, as its user.
class OnNextChooser : public QObject {
public:
    explicit OnNextChooser(std::function<void(QFileDialog&)> step) : step_(std::move(step))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !step_)
                return;
            std::exchange(step_, nullptr)(*dialog);
            // A step that leaves the dialog open must not hang the test.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the chooser stayed open";
                dialog->reject();
            }
        });
        timer_.start(5);
    }
    bool Done() const { return !step_; }

private:
    std::function<void(QFileDialog&)> step_;
    QTimer timer_;
};

QStringList FilterEntries(QFileDialog& dialog)
{
    QStringList entries;
    if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
    return entries;
}

void TypeAndAccept(QFileDialog& dialog, const QString& path)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
    static_cast<QDialog&>(dialog).accept(); // QFileDialog's own, with its checks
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
        OnNextChooser user([&](QFileDialog& dialog) {
            seen = FilterEntries(dialog);
            dialog.reject();
        });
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
        OnNextChooser user([&](QFileDialog& dialog) { TypeAndAccept(dialog, path); });
        platform::TSaveDialog save;
        save.Filter = QStringLiteral("All Files|*.*");
        save.DefaultExt = QStringLiteral("txt");
        ASSERT_TRUE(save.Execute(nullptr));
        EXPECT_EQ(save.FileName, path);
    }
    QFile(path).open(QIODevice::WriteOnly);
    {
        OnNextChooser user([&](QFileDialog& dialog) { TypeAndAccept(dialog, path); });
        platform::TOpenDialog open;
        open.Filter = QStringLiteral("All Files|*.*");
        ASSERT_TRUE(open.Execute(nullptr));
    }
    EXPECT_EQ(Snapshot(config), before);
}

} // namespace
