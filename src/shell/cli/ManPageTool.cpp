// Writes the manual page: its prose on stdin, the page on stdout
// (`make man` keeps data/corvane.1 up to date with the option table).

#include "shell/cli/ManPage.h"

#include <QFile>

int main()
{
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
        return 1;
    const QByteArray page = shell::ManPage(QString::fromUtf8(in.readAll())).toUtf8();
    return out.write(page) == page.size() ? 0 : 1;
}
