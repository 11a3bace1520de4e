#pragma once

#include "shell/cli/ReportView.h"

#include "engine/RunFields.h"
#include "output/ResultsTexts.h"
#include "platform/files/Drives.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// How a run of the command line ended.
enum class RunStatus {
    Completed, // every pass ran; cells may still hold "N/A"
    Aborted,   // a signal pressed Abort
    Failed,    // a file error ended it
    Refused,   // it could not start: free space, another run on the drive, a drive that keeps nothing private
};

// What the JSON record tells beside the run's fields and its view's texts.
struct RunRecord {
    RunStatus Status = RunStatus::Completed;
    QString ErrorMessage; // the error box's text, lines ended by "\n"; empty: none
    QString ErrorPath;    // the file the error concerns; empty: none
    QDateTime Started;    // UTC
    double ElapsedSeconds = 0;
    platform::MountOfPath Filesystem; // of the drive's folder, or of the CD-test file
    // What the run left of its test file on the disk (a file it could not
    // remove, another name of it): the record then says "failed" where the
    // run itself did not.
    struct LeftFile {
        QString Path;
        QString Message; // as stderr says it
    };
    QList<LeftFile> LeftOnDisk;
};

// An error as the windows' error box shows it.
QString ErrorText(const std::exception& e);

// What stderr, and the record where the run had no error of its own, say
// of a test file left behind, and of one with another name.
QString KeptTestFileMessage(const QString& path);
QString SecondNameMessage(const QString& path);

// Runs one benchmark with run.Settings on `view`. A file error of the run
// ends here, as the Failed status with the box's message.
RunRecord RecordedRun(engine::RunFields& run, ReportView& view);

// The record of a run as one JSON line, ended by "\n", its members in a
// fixed order (schema_version 1).
QByteArray RecordLine(const RunRecord& record, const engine::RunFields& run, const output::ResultsTexts& texts);

// One drive of `corvane --drives --json` as one JSON line.
struct DriveEntry {
    char Letter = 0;
    std::string Folder;
    std::string Type;   // empty: unknown
    std::string Source; // empty: unknown
    std::optional<std::int64_t> FreeBytes;
};
QByteArray DriveLine(const DriveEntry& drive);

// The figures of a --repeat's completed runs, cell by cell.
class RepeatSummary {
public:
    void Add(const RunRecord& record, const output::ResultsTexts& texts);
    // {"schema_version": 1, "summary": {...}} on one line.
    QByteArray JsonLine() const;
    // Median, min, max and CV per cell in kb/sec, in CR LF lines as the reports.
    QByteArray Table() const;

private:
    int runs_ = 0;
    int completed_ = 0;
    std::array<std::vector<std::int64_t>, engine::kCellCount> figures_;
};

} // namespace shell
