// What the setup window's start-up is measured against: a bare Qt dialog
// with a few buttons, the size of the setup window, nothing else.

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("A bare dialog"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("A bare Qt dialog with a few buttons."), &dialog));
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    for (const QString& caption : {QStringLiteral("Start"), QStringLiteral("Information...")})
        buttons->addWidget(new QPushButton(caption, &dialog));
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    buttons->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.resize(424, 458);
    dialog.show();
    return app.exec();
}
