#pragma once

#include "shell/cli/ReportView.h"

#include "engine/RunFields.h"
#include "engine/RunResult.h"
#include "platform/files/Drives.h"
#include "platform/files/MachineIdentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace shell {

// The version of the records' layout (see the man page's rule for it).
inline constexpr int kSchemaVersion = 1;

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
    QString ErrorCause;   // why, in words: what follows the path on its second line; empty: none
    QDateTime Started;    // UTC
    double ElapsedSeconds = 0;
    platform::MountOfPath Filesystem;            // of the drive's folder, or of the CD-test file
    std::optional<platform::BlockDevice> Device; // that filesystem's, where it has one
    QString Label;                               // --label; empty: none
    // What the run left of its test file on the disk (a file it could not
    // remove, another name of it): the record then says "failed" where the
    // run itself did not.
    struct LeftFile {
        QString Path;
        QString Message; // as stderr says it
    };
    QList<LeftFile> LeftOnDisk;
};

// How the record tells the run's end: a run that left its test file behind failed.
RunStatus RecordedStatus(const RunRecord& record);

class JsonWriter;
// The members a summary line shares with the records: who ran it ("host",
// "label") and the run's "settings", what the run was set to measure and
// how its passes moved their bytes.
void WriteIdentity(JsonWriter& json, const RunRecord& record);
void WriteSettings(JsonWriter& json, const engine::RunResult& result);

// An error as the windows' error box shows it.
QString ErrorText(const std::exception& e);

// What stderr, and the record where the run had no error of its own, say
// of a test file left behind, and of one with another name.
QString KeptTestFileMessage(const QString& path);
QString SecondNameMessage(const QString& path);

// A record's members that are known before the run begins: when, and the
// filesystem and device that it measures.
RunRecord RecordBeforeRun(const engine::BenchmarkSettings& settings, const QString& label = {});

// Runs one benchmark with run.Settings on `view`. A file error of the run
// ends here, as the Failed status with the box's message.
RunRecord RecordedRun(engine::RunFields& run, ReportView& view, const QString& label = {});

// The record of a run as one JSON line, ended by "\n", its members in a
// fixed order (schema_version 1).
QByteArray RecordLine(const RunRecord& record, const engine::RunResult& result);
// The same object, written into `json`.
void WriteRecord(JsonWriter& json, const RunRecord& record, const engine::RunResult& result);

// One drive of `corvane --drives --json` as one JSON line.
struct DriveEntry {
    std::string Letter; // the label: "c", ..., "aa", ...
    std::string Folder;
    std::string Type;   // empty: unknown
    std::string Source; // empty: unknown
    std::optional<std::int64_t> FreeBytes;
    bool Available = true; // answered within the deadline
};
QByteArray DriveLine(const DriveEntry& drive);
void WriteDrive(JsonWriter& json, const DriveEntry& drive);

} // namespace shell
