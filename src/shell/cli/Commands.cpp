#include "shell/cli/Commands.h"

#include "shell/cli/Compare.h"
#include "shell/cli/Csv.h"
#include "shell/cli/RepeatSummary.h"
#include "shell/cli/ReportView.h"
#include "shell/cli/RunRecord.h"
#include "shell/cli/Termination.h"

#include "corvane/Version.h"
#include "output/ResultsChart.h"
#include "output/ResultsFile.h"
#include "output/SvgPicture.h"
#include "platform/files/DriveQuestions.h"
#include "platform/files/Drives.h"
#include "platform/files/FileNames.h"
#include "platform/process/Console.h"
#include "platform/process/Exceptions.h"
#include "platform/process/MessagePump.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace shell {
namespace {

// Every mode's output goes through here, so that none can lose it unnoticed.
// A terminal gets its lines ended by LF; a pipe or a file gets the CR LF of
// the report and of CSV, as the tools that read them were given before.
void Print(QByteArray bytes)
{
    static const bool terminal = platform::StdoutIsTerminal();
    if (terminal)
        bytes.replace("\r\n", "\n");
    platform::WriteStdout(bytes.constData(), std::size_t(bytes.size()));
}

// "corvane: " before the message; a box's CR LF line breaks become the
// terminal's.
void PrintError(QString message)
{
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray line = QStringLiteral("%1: %2\n").arg(ProgramName(), message).toUtf8();
    platform::WriteStderr(line.constData(), std::size_t(line.size()));
}

// What the ten lines cannot say: why a filesystem gave cells no figure, a
// line for each reason, after the report.
void ExplainWithheldFigures(const engine::RunResult& result)
{
    using engine::NoFigure;
    for (const NoFigure reason : {NoFigure::DirectIoRefused, NoFigure::MemoryFilesystem, NoFigure::DriverCache}) {
        QStringList cells;
        for (int cell = 0; cell < engine::kCellCount; ++cell)
            if (result.Cells[std::size_t(cell)].Reason == reason)
                cells << QString::fromLatin1(engine::CellName(engine::Cell(cell)));
        if (!cells.isEmpty())
            PrintError(QStringLiteral("N/A in %1: %2")
                           .arg(cells.join(QStringLiteral("; ")), engine::WhyNoFigure(reason, result.Driver)));
    }
}

// The end of every mode: stdout is closed and checked, as GNU's close_stdout
// does it. Output that did not all go out turns success into failure.
int Finished(int status)
{
    if (const int error = platform::CloseStdout()) {
        PrintError(QStringLiteral("write error: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
        return status == kExitDone ? kExitFailed : status;
    }
    return status;
}

int UsageError(const QString& reason)
{
    PrintError(reason);
    const QByteArray pointer = QStringLiteral("Try '%1 --help' for more information.\n").arg(ProgramName()).toUtf8();
    platform::WriteStderr(pointer.constData(), std::size_t(pointer.size()));
    return kExitUsage;
}

int PrintComparison(const Invocation& invocation)
{
    const Comparison comparison = CompareFiles(invocation.compareOld, invocation.compareNew, invocation.format);
    if (!comparison.Error.isEmpty()) {
        PrintError(comparison.Error);
        return kExitFailed;
    }
    Print(comparison.Output);
    return kExitDone;
}

// A field of the tab-separated list: a tab or a line break in a folder's
// name would split it, so they are written as \t and \n, and "\" as \\.
QString ListField(const std::string& text)
{
    QString field;
    for (const QChar c : QString::fromStdString(text))
        field += c == QLatin1Char('\t')   ? QStringLiteral("\\t")
                 : c == QLatin1Char('\n') ? QStringLiteral("\\n")
                 : c == QLatin1Char('\\') ? QStringLiteral("\\\\")
                                          : QString(c);
    return field.isEmpty() ? QStringLiteral("-") : field;
}

// Every drive of the table that a run can use. Whether the user may write
// in a mount, and its free space, only the mount can say: all are asked at
// once, and one that has not answered by the deadline is listed without
// its free space (and "available": false), not waited for.
int PrintDrives(OutputFormat format)
{
    const platform::DriveList& drives = platform::DriveTable();
    const std::vector<std::optional<platform::DriveAnswer>> answers = platform::AskDrives(drives);
    QByteArray lines = format == OutputFormat::Csv ? DriveCsvHeader() : QByteArray();
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const platform::Drive& drive = drives[i];
        const std::optional<platform::DriveAnswer>& answer = answers[i];
        if (answer && !answer->Usable && drive.Letter != "c")
            continue;
        DriveEntry entry{drive.Letter, drive.Root, drive.FsType, drive.Source, std::nullopt, answer.has_value()};
        // Drive c and added folders are no mounts of their own: their folder's mount says.
        if (answer) {
            entry.Type = entry.Type.empty() ? answer->Mount.Type : entry.Type;
            entry.Source = entry.Source.empty() ? answer->Mount.Source : entry.Source;
            entry.FreeBytes = answer->FreeBytes;
        }
        if (format != OutputFormat::Text) {
            lines += format == OutputFormat::Json ? DriveLine(entry) : DriveCsvLine(entry);
            continue;
        }
        const QString free = entry.FreeBytes ? QString::number(*entry.FreeBytes) : QStringLiteral("-");
        lines += QStringLiteral("%1\t%2\t%3\t%4\n")
                     .arg(QString::fromStdString(drive.Letter), ListField(drive.Root), ListField(entry.Type), free)
                     .toUtf8();
    }
    Print(lines);
    return kExitDone;
}

// The picture of a run's passes, as --plot asks for it.
void DrawPlot(const engine::RunResult& result, const QString& path)
{
    const output::Picture picture =
        output::ResultsChart(result, output::kPlotWidth, output::kPlotHeight, output::LightChartColours());
    output::SavePicture(output::PictureKindOf(path) == output::PictureKind::Png ? ThePngPainter().png(picture)
                                                                                : output::SvgOf(picture),
                        path);
}

int RunBenchmark(int argc, char* argv[], const Invocation& invocation)
{
    // A PNG is painted with Qt's GUI, which needs its application object.
    const bool png = output::PictureKindOf(invocation.plotFile) == output::PictureKind::Png;
    const std::unique_ptr<QCoreApplication> app =
        png ? ThePngPainter().application(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    platform::TMessagePump application(*app);
    application.Title = QString::fromLatin1(engine::kTitle);

    engine::RunFields run;
    run.Settings = invocation.settings;
    if (QString error; !TakeFolderDrive(run.Settings, error))
        return Finished(UsageError(error));
    // A signal during the run aborts it and gives the status once the report
    // is out; one after the run ends the program at once.
    Termination termination(
        run, [](int status) { std::_Exit(status); }, Termination::AfterTheRun::CarryOn);
    RepeatSummary summary;
    std::optional<RunRecord> first; // the summary's host, label and start
    int status = kExitDone;
    const int runs = std::max(invocation.repeat, 1);
    const OutputFormat format = invocation.format;
    if (format == OutputFormat::Csv)
        Print(RunCsvHeader());
    // A signal ends the repeats once its run has cleaned up.
    for (int done = 0; done < runs && !termination.Status(); ++done) {
        ReportView view(platform::StderrIsTerminal());
        const RunRecord record = RecordedRun(run, view, invocation.label);
        if (!first)
            first = record;
        if (done + 1 == runs || termination.Status())
            termination.EndProgramOnArrival();
        summary.Add(record, run.Result);
        const bool ended = record.Status == RunStatus::Failed || record.Status == RunStatus::Refused;
        if (ended) {
            PrintError(record.ErrorMessage);
            status = kExitFailed;
        }
        // After the run's own error, if any: a test file it left on the disk fails it.
        for (const RunRecord::LeftFile& left : record.LeftOnDisk) {
            PrintError(left.Message);
            status = kExitFailed;
        }
        // As JSON or CSV every run has its line, so that a collector sees every host.
        if (format == OutputFormat::Json)
            Print(RecordLine(record, run.Result));
        else if (format == OutputFormat::Csv)
            Print(RecordCsvLine(record, run.Result));
        else if (!ended) {
            Print(output::ResultsFileBytes(run.Result));
            ExplainWithheldFigures(run.Result);
        }
        if (!ended && !run.Settings.Profile.IsClassic())
            PrintError(QStringLiteral("the passes ran on %1: %2")
                           .arg(engine::EngineText(run.Result.Engine), engine::ProfileDetail(run.Settings.Profile)));
        if (!ended && !invocation.saveFile.isEmpty()) {
            try {
                SaveRun(invocation.saveFile, FormatOfFile(invocation.saveFile), record, run.Result);
            } catch (const std::exception& e) {
                PrintError(ErrorText(e));
                status = kExitFailed;
            }
        }
        // Also of a run that failed or was aborted: the passes that ran.
        if (!invocation.plotFile.isEmpty() && record.Status != RunStatus::Refused && run.Result.Described) {
            try {
                DrawPlot(run.Result, invocation.plotFile);
            } catch (const std::exception& e) {
                PrintError(ErrorText(e));
                status = kExitFailed;
            }
        }
        if (record.Status == RunStatus::Aborted)
            status = kExitFailed;
    }
    if (invocation.repeat)
        Print(format == OutputFormat::Json  ? summary.JsonLine(*first)
              : format == OutputFormat::Csv ? SummaryCsvLine(summary, *first)
                                            : QByteArray("\r\n") + summary.Table());
    return Finished(termination.Status() ? termination.Status() : status);
}

} // namespace

bool TakeFolderDrive(engine::BenchmarkSettings& settings, QString& error)
{
    if (!settings.DriveLetter.isEmpty())
        return true;
    const platform::Drive* added = platform::FindDrive(platform::AddFolderDrive(settings.DriveFolder));
    if (!added) {
        // Gone between the command line's look and now.
        error =
            QStringLiteral("'%1' is not a folder").arg(platform::ShownName(platform::TextOfName(settings.DriveFolder)));
        return false;
    }
    settings.DriveLetter = QString::fromStdString(added->Letter);
    settings.DriveFolder = added->Root;
    return true;
}

int RunWithoutWindows(int argc, char* argv[], const Invocation& invocation)
{
    switch (invocation.mode) {
    case Invocation::Mode::Help:
        Print(HelpText().toUtf8());
        return Finished(kExitDone);
    case Invocation::Mode::Version:
        Print("Corvane " CORVANE_VERSION "\n" CORVANE_COPYRIGHT "\n"
              "License MIT: <https://opensource.org/licenses/MIT>\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
        return Finished(kExitDone);
    case Invocation::Mode::Drives:
        return Finished(PrintDrives(invocation.format));
    case Invocation::Mode::Run:
        return RunBenchmark(argc, argv, invocation);
    case Invocation::Mode::Compare:
        return Finished(PrintComparison(invocation));
    case Invocation::Mode::UsageError:
    case Invocation::Mode::Windows:
        break;
    }
    return UsageError(invocation.error);
}

} // namespace shell
