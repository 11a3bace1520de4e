// The figures out of the results window as data: Save as the record or as
// CSV, chosen by the chooser's file type or the name's extension, and
// Ctrl+C. On a real CD-test run, so that the record is the window's own.

#include "shell/cli/Csv.h"
#include "shell/cli/RunRecord.h"
#include "shell/windows/TfTesting.h"
#include "platform/widgets/Dialogs.h"

#include "support/ChooserDriver.h"
#include "support/ModalWatcher.h"
#include "support/RunDriver.h"
#include "support/TempDrive.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using shell::TfTesting;

namespace {

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A CSV file of a header and one line, read by Python's csv module, as an
// object of column and field.
QJsonObject ReadCsvLine(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                                 "assert len(rows) == 2 and len(rows[0]) == len(rows[1]), rows\n"
                                 "print(json.dumps(dict(zip(*rows))))\n"),
                  path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Picks an entry of the chooser's file types with the arrow keys, as a user would.
void ChooseFileType(QFileDialog& dialog, const QString& type)
{
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    for (int i = 0; i < combo->count() && combo->currentText() != type; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentText(), type);
}

class RecordFromTheWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(drive.Valid());
        disc = WriteFile(drive.File(QStringLiteral("disc.iso")), QByteArray(200000, 'z'));
        driver.settings.Settings.CdTest = true;
        driver.settings.Settings.DataKind = engine::TestDataKind::File;
        driver.settings.Settings.SelectedFileName = disc;
        window = &driver.Run();
    }
    void TearDown() override { platform::SetChooserBackend({}); }

    TempDrive drive;
    QString disc;
    RunDriver driver;
    TfTesting* window = nullptr;
};

// Ctrl+C: the ten lines, with tabs between the table's cells, as the
// window shows them; while a run is on, nothing.
TEST_F(RecordFromTheWindow, CtrlCCopiesTheFiguresOnceTheRunIsOver)
{
    // A second showing, which runs again: held open this time.
    bool over = false;
    window->Run.WhenRunOver = [&over] { over = true; };
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY_WITH_TIMEOUT(over, 60000);

    QApplication::clipboard()->clear();
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    const QStringList cells = Cells(*window);
    EXPECT_TRUE(kResult.match(cells[1]).hasMatch()) << cells[1].toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Corvane for Windows 95  -  Test Results\n\n%1\n%2\n\n"
                             "\tCached\tNon-Cached\n"
                             "Sequential Write\t%3\t%7\n"
                             "Sequential Read\t%4\t%8\n"
                             "Random Write\t%5\t%9\n"
                             "Random Read\t%6\t%10\n")
                  .arg(window->Label16->text(), window->Label17->text(), cells[0], cells[1], cells[2], cells[3],
                       cells[4], cells[5], cells[6], cells[7]));

    // As a dispatch inside a pass meets the key.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    window->Run.Running = true;
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    window->Run.Running = false;
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    window->hide();
}

// The real chooser: the file type picked by keys puts its extension on the
// name and decides what is written; the next Save offers name and type
// again, and another type renames the name offered.
TEST_F(RecordFromTheWindow, SaveWritesTheRecordAndTheCsvTableByTheChosenFileType)
{
    const QString json = drive.File(QStringLiteral("run.json"));
    const QString csv = drive.File(QStringLiteral("run.csv"));
    ChooserDriver user({
        [this](QFileDialog& dialog) {
            dialog.setDirectory(drive.Path());
            ChooseFileType(dialog, QStringLiteral("JSON record"));
            ChooserDriver::Type(dialog, QStringLiteral("run"));
        },
        [json, csv](QFileDialog& dialog) {
            EXPECT_EQ(dialog.selectedFiles(), QStringList{json});
            EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("JSON record"));
            ChooseFileType(dialog, QStringLiteral("CSV table"));
            EXPECT_EQ(dialog.selectedFiles(), QStringList{csv});
            ChooserDriver::Accept(dialog);
        },
    });
    ModalWatcher boxes;
    window->Button2->click();
    window->Button2->click();
    EXPECT_TRUE(user.Done());
    ASSERT_EQ(boxes.boxes.size(), 2);
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("The test results have been written to the file\r\n\r\n") + csv);

    // The record as --json gives it, of this run.
    const QByteArray line = Contents(json);
    EXPECT_EQ(line, shell::RecordLine(window->Record, window->Run.Result));
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    ASSERT_FALSE(record.isEmpty()) << line.toStdString();
    EXPECT_EQ(record[QStringLiteral("status")].toString(), QStringLiteral("completed"));
    EXPECT_EQ(record[QStringLiteral("settings")][QStringLiteral("cd_test_file")].toString(), disc);
    EXPECT_EQ(record[QStringLiteral("settings")][QStringLiteral("test_file_bytes")].toInteger(), 200000);
    EXPECT_FALSE(record[QStringLiteral("filesystem")][QStringLiteral("type")].toString().isEmpty());
    EXPECT_FALSE(record[QStringLiteral("started")].toString().isEmpty());
    EXPECT_EQ(record[QStringLiteral("drive_line")].toString(), window->Label16->text());
    const QStringList cells = Cells(*window);
    const QJsonValue read = record[QStringLiteral("cached")][QStringLiteral("sequential_read")];
    EXPECT_EQ(read[QStringLiteral("text")].toString(), cells[1]);

    // The CSV line says what the record says, to the digit.
    const QJsonObject table = ReadCsvLine(csv);
    EXPECT_EQ(table[QStringLiteral("kind")].toString(), QStringLiteral("record"));
    EXPECT_EQ(table[QStringLiteral("cached.sequential_read.text")].toString(), cells[1]);
    EXPECT_EQ(table[QStringLiteral("cached.sequential_read.kb_per_sec")].toString(),
              QString::number(read[QStringLiteral("kb_per_sec")].toInteger()));
    EXPECT_EQ(table[QStringLiteral("non_cached.random_read.reason")].toString(), QStringLiteral("not_run"));
    EXPECT_EQ(table[QStringLiteral("settings.cd_test_file")].toString(), disc);
    // Mount options hold commas: the field is quoted, and comes back whole.
    EXPECT_EQ(table[QStringLiteral("filesystem.options")],
              record[QStringLiteral("filesystem")][QStringLiteral("options")]);
    EXPECT_EQ(table[QStringLiteral("summary.runs")].toString(), QString());
}

// The name's extension decides where it is one of the three; else the
// chosen file type, and with "All Files" the report.
TEST_F(RecordFromTheWindow, ExtensionDecidesAndTheFileTypeWhereItIsNoneOfTheThree)
{
    struct Case {
        int filterIndex; // All Files, Text report, JSON record, CSV table
        const char* name;
        const char* startsWith;
    } const cases[] = {
        {1, "plain.dat", "Corvane for Windows 95  -  Test Results\r\n"},
        {3, "record.dat", "{\"schema_version\":1,"},
        {4, "table", "kind,schema_version,"},
        {3, "report.TXT", "Corvane for Windows 95  -  Test Results\r\n"},
        {2, "upper.CSV", "kind,schema_version,"},
    };
    ModalWatcher boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = drive.File(QString::fromLatin1(c.name));
        platform::SetChooserBackend([path](const platform::ChooserRequest&, QWidget*) { return path; });
        window->SaveDialog1.FilterIndex = c.filterIndex;
        window->Button2->click();
        EXPECT_TRUE(Contents(path).startsWith(c.startsWith)) << Contents(path).left(60).toStdString();
    }
}

} // namespace
