#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QPrintDialog;

// Answers the print dialogs that a test provokes, as a user would, with the
// keyboard: records what each offered, then prints on the printer chosen,
// prints into a PDF file, cancels, or leaves the dialog open.
class PrintDialogDriver : public QObject {
public:
    enum class Answer { PrintAsChosen, PrintToFile, Cancel, None };
    struct Dialog {
        QStringList offered; // the destinations, in their order
        QString chosen;      // the one chosen when it opened
        bool pageSettings;   // whether it offers to change the paper
    };

    PrintDialogDriver();

    Answer answer = Answer::PrintAsChosen;
    QString file;   // for PrintToFile
    int copies = 0; // set before printing; 0 leaves the dialog's
    QList<Dialog> dialogs;
    // Runs when a dialog appears, before it is answered.
    std::function<void(const Dialog&)> onDialog;

    static const QString kPrintToFile;

private:
    void Poll();
    void Respond(QPrintDialog* dialog);
    QTimer timer_;
};
