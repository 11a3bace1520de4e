#include "shell/cli/ManPage.h"

#include "shell/cli/CommandLine.h"

#include "corvane/Version.h"

#include <QStringList>

namespace shell {
namespace {

// Plain text as troff prints it: a backslash and a hyphen-minus escaped.
QString Roff(QString text)
{
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\e")).replace(QLatin1Char('-'), QStringLiteral("\\-"));
}

QString OptionEntries()
{
    QStringList entries;
    for (const QCommandLineOption& option : Options()) {
        QStringList names;
        for (const QString& name : option.names())
            names << QStringLiteral("\\fB%1\\fR").arg(Roff((name.size() == 1 ? "-" : "--") + name));
        QString head = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            head += QStringLiteral(" \\fI%1\\fR").arg(Roff(option.valueName()));
        entries << QStringLiteral(".TP\n%1\n%2").arg(head, Roff(option.description()));
    }
    return entries.join(QLatin1Char('\n'));
}

} // namespace

QString ManPage(const QString& prose)
{
    QString page = prose;
    page.replace(QStringLiteral("@OPTIONS@"), OptionEntries());
    page.replace(QStringLiteral("@VERSION@"), QStringLiteral(CORVANE_VERSION));
    page.replace(QStringLiteral("@DATE@"), QStringLiteral(CORVANE_RELEASE_DATE));
    page.replace(QStringLiteral("@HOMEPAGE@"), QStringLiteral(CORVANE_HOMEPAGE));
    page.replace(QStringLiteral("@BUG_ADDRESS@"), QStringLiteral(CORVANE_BUG_ADDRESS));
    return page;
}

} // namespace shell
