#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace platform {

// The program's own message boxes: modal, one "&OK" button.
enum class MsgKind {
    Error,      // caption "Error", stop icon
    Information // caption "Information", information icon
};
void MessageDlg(MsgKind kind, const QString& text);

// What a file chooser is asked to do; the options are the class library's.
struct ChooserRequest {
    enum Kind { Open, Save, Folder } kind = Open;
    QString title;       // empty: the chooser's own
    QString filter;      // "All Files|*.*": pairs of name and pattern
    int filterIndex = 0; // the pair offered, from 0
    QString defaultExt;  // appended after a dot when the typed name has none; a
                         // chosen type of one "*.ext" pattern appends its own
    QString fileName;    // offered in the name field (Folder: the folder offered)
    bool pathMustExist = false;
    bool fileMustExist = false;
    bool overwritePrompt = false;
    bool noReadOnlyReturn = false;
    bool regularFileOnly = false; // a file whose length is what it holds (see NotARegularFile)
};

// Shows a chooser and gives the accepted native path, or nothing when the
// user cancelled or the chooser failed. A chooser with no name to offer
// opens in the home folder the first time, then in the folder of the
// user's last choice in any chooser of the run. A backend's answer is
// judged as the system chooser's: a name that Qt could not carry (not
// UTF-8), or a file that the request does not take, is told in an error
// box and counts as cancelled.
using ChooserBackend = std::function<std::optional<QString>(const ChooserRequest&, QWidget* parent)>;

// Replaces the system's chooser (tests script it); an empty backend restores it.
void SetChooserBackend(ChooserBackend backend);

// The open-file chooser. It offers the path it returned last.
class TOpenDialog {
public:
    QString Filter;
    QString FileName;
    bool PathMustExist = true;
    bool FileMustExist = true;
    bool RegularFileOnly = false;

    bool Execute(QWidget* parent);
};

// The save-as chooser. It offers the name and the type it returned last.
class TSaveDialog {
public:
    QString Title;
    QString Filter;
    int FilterIndex = 1; // the type chosen, from 1, as Filter lists them
    QString DefaultExt;
    QString FileName;
    bool OverwritePrompt = true;
    bool PathMustExist = true;
    bool NoReadOnlyReturn = true;

    bool Execute(QWidget* parent);
};

// The folder chooser. It offers the folder it returned last.
class TFolderDialog {
public:
    QString Title;
    QString Folder;

    bool Execute(QWidget* parent);
};

} // namespace platform
