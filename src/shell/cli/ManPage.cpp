/*
 * Fills the placeholders in the manual's prose with troff text made from the program's own option
 * list, CSV column groups and build constants, so that the page follows the code. Names and
 * descriptions are escaped by Roff first and wrapped in font marks afterwards, which keeps the
 * backslashes of the marks intact.
 */
#include "shell/cli/ManPage.h"

#include "shell/cli/CommandLine.h"
#include "shell/cli/Csv.h"

#include "corvane/Version.h"

#include <QStringList>

namespace shell {
namespace {

// Plain text as troff prints it: a backslash and a hyphen-minus escaped.
QString Roff(QString text)
{
    // The backslash has to go first, or the one added for a hyphen would be escaped in turn.
    // `a\b-c` becomes `a\eb\-c`.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\e")).replace(QLatin1Char('-'), QStringLiteral("\\-"));
}

QString OptionEntries()
{
    QStringList entries;
    for (const QCommandLineOption& option : Options()) {
        QStringList names;
        // The dashes are added before escaping, so they are escaped with the name. An option named
        // h and help shows as "-h, --help", both in bold.
        for (const QString& name : option.names())
            names << QStringLiteral("\\fB%1\\fR").arg(Roff((name.size() == 1 ? "-" : "--") + name));
        QString head = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            head += QStringLiteral(" \\fI%1\\fR").arg(Roff(option.valueName()));
        // After .TP, troff takes the next line as the tag and what follows as the indented text.
        // Both arguments go into one arg call, so a "%1" within a description is not taken for a
        // placeholder.
        entries << QStringLiteral(".TP\n%1\n%2").arg(head, Roff(option.description()));
    }
    return entries.join(QLatin1Char('\n'));
}

// "\fBa\fR, \fBb\fR and \fBc\fR": a group of CSV columns, from the table the program writes them by.
QString Columns(const std::vector<const char*>& names)
{
    QStringList bold;
    for (const char* name : names)
        bold << QStringLiteral("\\fB%1\\fR").arg(Roff(QString::fromLatin1(name)));
    // Needs at least one name. One name stands alone, two give "a and b", three "a, b and c".
    const QString last = bold.takeLast();
    return bold.isEmpty() ? last : bold.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

QString ManPage(const QString& prose)
{
    QString page = prose;
    page.replace(QStringLiteral("@OPTIONS@"), OptionEntries());
    const RunCsvGroups& csv = RunCsvLayout();
    page.replace(QStringLiteral("@CSV_RECORD_COLUMNS@"), Columns(csv.Record));
    page.replace(QStringLiteral("@CSV_CELL_COLUMNS@"), Columns(csv.Cell));
    page.replace(QStringLiteral("@CSV_SUMMARY_COLUMNS@"), Columns(csv.Summary));
    page.replace(QStringLiteral("@CSV_SUMMARY_CELL_COLUMNS@"), Columns(csv.SummaryCell));
    page.replace(QStringLiteral("@VERSION@"), QStringLiteral(CORVANE_VERSION));
    page.replace(QStringLiteral("@DATE@"), QStringLiteral(CORVANE_RELEASE_DATE));
    page.replace(QStringLiteral("@HOMEPAGE@"), QStringLiteral(CORVANE_HOMEPAGE));
    page.replace(QStringLiteral("@BUG_ADDRESS@"), QStringLiteral(CORVANE_BUG_ADDRESS));
    return page;
}

} // namespace shell
