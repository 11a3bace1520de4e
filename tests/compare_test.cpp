// --compare on files of records and summaries written here, small enough
// to show which runs it pairs and what it makes of their figures.

#include "shell/cli/Compare.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr const char* kColumns[] = {"cached", "non_cached"};
constexpr const char* kPasses[] = {"sequential_write", "sequential_read", "random_write", "random_read"};

// Eight figures, the cached column first; none for a cell without one.
using Figures = std::array<std::optional<double>, 8>;

Figures AllCells(double figure)
{
    Figures figures;
    figures.fill(figure);
    return figures;
}

// A record as --run --json writes it, with the members --compare reads.
QJsonObject Record(const QString& host, const QString& folder, const Figures& figures,
                   const QString& status = QStringLiteral("completed"))
{
    QJsonObject record{{"schema_version", 1},
                       {"program", "Corvane"},
                       {"host", host},
                       {"label", QJsonValue::Null},
                       {"started", "2024-05-01T12:00:00Z"},
                       {"status", status},
                       {"settings", QJsonObject{{"folder", folder}}}};
    for (int column = 0; column < 2; ++column) {
        QJsonObject passes;
        for (int pass = 0; pass < 4; ++pass) {
            const std::optional<double>& figure = figures[std::size_t(column * 4 + pass)];
            passes[QLatin1String(kPasses[pass])] =
                QJsonObject{{"kb_per_sec", figure ? QJsonValue(*figure) : QJsonValue(QJsonValue::Null)},
                            {"reason", figure ? QJsonValue(QJsonValue::Null) : QJsonValue("too_short")}};
        }
        record[QLatin1String(kColumns[column])] = passes;
    }
    return record;
}

// A --repeat summary with the same median and CV in every cell; without a
// host, as an earlier Corvane wrote it, when `host` is empty.
QJsonObject Summary(const QString& host, const QString& folder, double median, std::optional<double> cv)
{
    QJsonObject cells;
    for (const char* column : kColumns)
        for (const char* pass : kPasses)
            cells[QStringLiteral("%1.%2").arg(QLatin1String(column), QLatin1String(pass))] =
                QJsonObject{{"median", median}, {"cv", cv ? QJsonValue(*cv) : QJsonValue(QJsonValue::Null)}};
    QJsonObject summary{{"schema_version", 1},
                        {"summary", QJsonObject{{"runs", 2}, {"completed", 2}, {"cells", cells}}}};
    if (!host.isEmpty()) {
        summary[QStringLiteral("host")] = host;
        summary[QStringLiteral("settings")] = QJsonObject{{"folder", folder}};
    }
    return summary;
}

QJsonObject Tagged(QJsonObject line, const QString& inventoryHost)
{
    line[QStringLiteral("inventory_host")] = inventoryHost;
    return line;
}

class Files {
public:
    QString Write(const QString& name, const std::vector<QJsonObject>& lines, const QByteArray& more = {})
    {
        QByteArray bytes;
        for (const QJsonObject& line : lines)
            bytes += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        return WriteBytes(name, bytes + more);
    }
    QString WriteBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

private:
    QTemporaryDir dir_;
};

// The JSON lines of a comparison, by the host of the side that has one.
std::map<QString, QJsonObject> ByHost(const QByteArray& output)
{
    std::map<QString, QJsonObject> pairs;
    for (const QByteArray& line : output.trimmed().split('\n')) {
        const QJsonObject comparison = QJsonDocument::fromJson(line).object()[QStringLiteral("comparison")].toObject();
        const QJsonObject side = comparison[QStringLiteral("old")].isObject()
                                     ? comparison[QStringLiteral("old")].toObject()
                                     : comparison[QStringLiteral("new")].toObject();
        pairs[side[QStringLiteral("host")].toString()] = comparison;
    }
    return pairs;
}

QJsonObject CellOf(const QJsonObject& comparison, const char* cell)
{
    return comparison[QStringLiteral("cells")][QLatin1String(cell)].toObject();
}

} // namespace

// A fleet's two files: hosts paired by inventory name and folder, a
// summary's median before the records', the larger CV of the two sides as
// the spread, hosts found in one file only on a line of their own.
TEST(Compare, HostsArePairedAndChangesWeighedAgainstTheSpread)
{
    Files files;
    // Records whose figures the summary after them stands for.
    const Figures alphaOld = AllCells(2000);
    Figures betaOld = AllCells(500);
    betaOld[3] = std::nullopt; // a cell without a figure: no change to give
    const QString old =
        files.Write(QStringLiteral("old.jsonl"), {
                                                     Tagged(Record("vm", "/a", alphaOld), "alpha"),
                                                     Tagged(Record("vm", "/a", alphaOld), "alpha"),
                                                     Tagged(Summary("vm", "/a", 1000, 0.05), "alpha"),
                                                     // The same machine name, another inventory host: not alpha's.
                                                     Tagged(Record("vm", "/b", betaOld), "beta"),
                                                     Record("gone", "/g", AllCells(1)),
                                                     // A host the playbook could not reach: passed over.
                                                     QJsonObject{{"inventory_host", "delta"},
                                                                 {"status", "unreachable"},
                                                                 {"error", QJsonObject{{"message", "x"}}}},
                                                 });
    Figures alphaNew = AllCells(1100); // +10 %: beyond a spread of 5 %
    alphaNew[1] = 1030;                // +3 %: within it
    const QString now = files.Write(QStringLiteral("new.jsonl"), {
                                                                     Tagged(Record("vm", "/a", alphaNew), "alpha"),
                                                                     Tagged(Summary("vm", "/a", 1100, 0.02), "alpha"),
                                                                     Tagged(Record("vm", "/b", AllCells(250)), "beta"),
                                                                     Record("fresh", "/f", AllCells(1)),
                                                                 });
    // NEW without its summary.
    const QString withoutSummary =
        files.Write(QStringLiteral("new2.jsonl"),
                    {Tagged(Record("vm", "/a", alphaNew), "alpha"), Tagged(Record("vm", "/b", AllCells(250)), "beta")});

    const shell::Comparison comparison = shell::CompareFiles(old, now, shell::OutputFormat::Json);
    ASSERT_EQ(comparison.Error, QString());
    std::map<QString, QJsonObject> pairs = ByHost(comparison.Output);
    ASSERT_EQ(pairs.size(), 4u) << comparison.Output.toStdString();

    const QJsonObject alpha = pairs[QStringLiteral("alpha")];
    EXPECT_EQ(alpha[QStringLiteral("old")][QStringLiteral("runs")].toInt(), 2);
    EXPECT_EQ(alpha[QStringLiteral("new")][QStringLiteral("folder")].toString(), QStringLiteral("/a"));
    const QJsonObject beyond = CellOf(alpha, "cached.sequential_write");
    EXPECT_EQ(beyond[QStringLiteral("old")].toDouble(), 1000);
    EXPECT_EQ(beyond[QStringLiteral("new")].toDouble(), 1100);
    EXPECT_DOUBLE_EQ(beyond[QStringLiteral("change_pct")].toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(beyond[QStringLiteral("spread_pct")].toDouble(), 5.0);
    EXPECT_EQ(beyond[QStringLiteral("beyond_spread")], QJsonValue(true));

    const QJsonObject beta = CellOf(pairs[QStringLiteral("beta")], "cached.sequential_write");
    EXPECT_DOUBLE_EQ(beta[QStringLiteral("change_pct")].toDouble(), -50.0);
    // No --repeat on either side: no spread to weigh the change against.
    EXPECT_TRUE(beta[QStringLiteral("spread_pct")].isNull());
    EXPECT_TRUE(beta[QStringLiteral("beyond_spread")].isNull());
    EXPECT_TRUE(pairs[QStringLiteral("gone")][QStringLiteral("new")].isNull());
    EXPECT_TRUE(pairs[QStringLiteral("fresh")][QStringLiteral("old")].isNull());
    EXPECT_TRUE(CellOf(pairs[QStringLiteral("gone")], "cached.random_read")[QStringLiteral("change_pct")].isNull());

    // Without NEW's summary, alpha's NEW figures are its record's; OLD's
    // summary still gives the spread.
    pairs = ByHost(shell::CompareFiles(old, withoutSummary, shell::OutputFormat::Json).Output);
    const QJsonObject within = CellOf(pairs[QStringLiteral("alpha")], "cached.sequential_read");
    EXPECT_DOUBLE_EQ(within[QStringLiteral("change_pct")].toDouble(), 3.0);
    EXPECT_EQ(within[QStringLiteral("beyond_spread")], QJsonValue(false));
    const QJsonObject missing = CellOf(pairs[QStringLiteral("beta")], "cached.random_read");
    EXPECT_TRUE(missing[QStringLiteral("old")].isNull());
    EXPECT_EQ(missing[QStringLiteral("new")].toDouble(), 250);
    EXPECT_TRUE(missing[QStringLiteral("change_pct")].isNull());

    // As text: both figures, the change and the spread, * where beyond it.
    const QString text = QString::fromUtf8(shell::CompareFiles(old, now, shell::OutputFormat::Text).Output);
    EXPECT_TRUE(text.contains(QStringLiteral("old: alpha, /a, 2 runs from 2024-05-01T12:00:00Z\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QRegularExpression(QStringLiteral("\nSequential Write, Cached +1000 +1100 +\\+10\\.0 % +5\\.0 % \\*\n"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("new: none in ") + now)) << text.toStdString();
}

// A summary of an earlier Corvane, without host and settings, is that of
// the records before it; two files of one host and folder each are
// compared whatever the hosts are.
TEST(Compare, OneRunAgainstOneAndSummariesWithoutAHost)
{
    Files files;
    const QString old =
        files.Write(QStringLiteral("old.jsonl"), {Record("a", "/x", AllCells(100)), Summary("", "", 200, 0.5)});
    const QString now = files.Write(QStringLiteral("new.jsonl"), {Record("b", "/y", AllCells(300))});
    const shell::Comparison comparison = shell::CompareFiles(old, now, shell::OutputFormat::Json);
    ASSERT_EQ(comparison.Error, QString());
    const std::map<QString, QJsonObject> pairs = ByHost(comparison.Output);
    ASSERT_EQ(pairs.size(), 1u);
    const QJsonObject pair = pairs.at(QStringLiteral("a"));
    EXPECT_EQ(pair[QStringLiteral("new")][QStringLiteral("host")].toString(), QStringLiteral("b"));
    const QJsonObject cell = CellOf(pair, "non_cached.random_read");
    EXPECT_EQ(cell[QStringLiteral("old")].toDouble(), 200);
    EXPECT_DOUBLE_EQ(cell[QStringLiteral("change_pct")].toDouble(), 50.0);
    EXPECT_EQ(cell[QStringLiteral("beyond_spread")], QJsonValue(false));
}

// What cannot be compared is an error that names the file, and the line.
TEST(Compare, FilesThatHoldNoRunsAreErrorsNamingThem)
{
    Files files;
    const QString good = files.Write(QStringLiteral("good.jsonl"), {Record("a", "/x", AllCells(1))});
    const QJsonObject drive{
        {"letter", "d"}, {"folder", "/mnt"}, {"type", "ext4"}, {"source", "/dev/sdb1"}, {"free_bytes", 1}};
    QJsonObject newer = Record("a", "/x", AllCells(1));
    newer[QStringLiteral("schema_version")] = 2;
    const struct {
        QString file;
        QString error;
    } cases[] = {
        {files.WriteBytes(QStringLiteral("missing"), {}) + QStringLiteral(".not"),
         "cannot read %1: No such file or directory"},
        {files.Write(QStringLiteral("text.jsonl"), {Record("a", "/x", AllCells(1))}, "hello\n"),
         "%1, line 2: not a JSON object"},
        {files.Write(QStringLiteral("drives.jsonl"), {drive}), "%1, line 1: not a record of a Corvane run"},
        {files.Write(QStringLiteral("newer.jsonl"), {newer}),
         "%1, line 1: schema_version 2, where this Corvane reads 1"},
        {files.WriteBytes(QStringLiteral("empty.jsonl"), "\n"), "%1 holds no record of a Corvane run"},
        {files.Write(QStringLiteral("unreachable.jsonl"), {QJsonObject{{"inventory_host", "d"},
                                                                       {"status", "unreachable"},
                                                                       {"error", QJsonObject{{"message", "x"}}}}}),
         "%1 holds no record of a Corvane run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        for (const bool fileIsOld : {true, false}) {
            const shell::Comparison comparison = fileIsOld
                                                     ? shell::CompareFiles(c.file, good, shell::OutputFormat::Text)
                                                     : shell::CompareFiles(good, c.file, shell::OutputFormat::Text);
            EXPECT_EQ(comparison.Error, c.error.arg(c.file));
            EXPECT_EQ(comparison.Output, QByteArray());
        }
    }
    // Runs, but of other hosts and folders than the other file's.
    Files others;
    const QString two =
        others.Write(QStringLiteral("two.jsonl"), {Record("a", "/x", AllCells(1)), Record("b", "/x", AllCells(1))});
    const QString elsewhere = others.Write(QStringLiteral("elsewhere.jsonl"),
                                           {Record("a", "/z", AllCells(1)), Record("c", "/x", AllCells(1))});
    EXPECT_EQ(shell::CompareFiles(two, elsewhere, shell::OutputFormat::Text).Error,
              QStringLiteral("%1 and %2 have no host and folder in common").arg(two, elsewhere));
}
