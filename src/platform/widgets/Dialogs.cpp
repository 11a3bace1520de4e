#include "platform/widgets/Dialogs.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/files/Drives.h"
#include "platform/files/FileNames.h"
#include "platform/files/FileServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

ChooserBackend& Backend()
{
    static ChooserBackend backend;
    return backend;
}

QWidget* TopWindow()
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : QApplication::activeWindow();
}

// "All Files|*.*|Text|*.txt" -> "All Files (*)", "Text (*.txt)"; "*.*"
// means every file here, with or without a dot in its name.
QStringList NameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters;
}

// Which of `filters` the dialog has chosen, from 0; -1 for none. With the
// patterns hidden it names the entry without them.
qsizetype ChosenFilter(const QFileDialog& dialog, const QStringList& filters)
{
    const QString chosen = dialog.selectedNameFilter();
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == chosen || filters[i].startsWith(chosen + QStringLiteral(" (")))
            return i;
    return -1;
}

// The one extension of each entry of the filter ("json" for "*.json");
// empty for an entry of other patterns.
QStringList FilterExtensions(const QString& filter)
{
    static const QRegularExpression single(QStringLiteral("^\\*\\.([^*?;.\\[]+)$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList extensions;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        extensions << single.match(parts[i + 1]).captured(1);
    return extensions;
}

// The chosen file type's extension where it has one of its own: on a name
// typed without one, and on the name offered in place of another type's.
void FollowTheFileType(QFileDialog& dialog, const ChooserRequest& request, const QStringList& filters)
{
    const QStringList extensions = FilterExtensions(request.filter);
    const auto extensionOf = [extensions, request](qsizetype index) {
        const QString own = extensions.value(index);
        return own.isEmpty() ? request.defaultExt : own;
    };
    dialog.setDefaultSuffix(extensionOf(ChosenFilter(dialog, filters)));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters, extensions, extensionOf] {
        const QString extension = extensionOf(ChosenFilter(dialog, filters));
        dialog.setDefaultSuffix(extension);
        const QStringList named = dialog.selectedFiles();
        if (named.size() != 1 || extension.isEmpty())
            return;
        const QFileInfo name(named.constFirst());
        if (!name.isDir() && name.suffix() != extension && extensions.contains(name.suffix(), Qt::CaseInsensitive))
            dialog.selectFile(name.completeBaseName() + QLatin1Char('.') + extension);
    });
}

// Read-only as the user sees it: not writable for us, or writable for nobody
// (which even root is refused, like a read-only attribute).
bool ReadOnly(const QFileInfo& info)
{
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

// $XDG_RUNTIME_DIR when it is what the basedir rules make it: an absolute
// path to a folder of ours that nobody else may enter. Anything else there
// is no place for our files.
std::optional<QString> PrivateRuntimeFolder()
{
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!path.startsWith('/') || ::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return std::nullopt;
    return QFile::decodeName(path);
}

// Qt's file dialog keeps its history, last folder and view in the user's
// QtProject settings. Nothing of a run outlives it here, so those settings
// go to a folder that is removed when the program ends. Under the user's
// runtime folder where there is one: that goes at logout, so that even a
// program killed before it could remove the folder leaves nothing in /tmp.
void KeepChooserSettingsInThisRun()
{
    static bool moved = false;
    if (moved)
        return;
    static QTemporaryDir folder(
        QDir(PrivateRuntimeFolder().value_or(QDir::tempPath())).filePath(QStringLiteral("corvane-choosers-XXXXXX")));
    if (!folder.isValid())
        return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    moved = true;
}

// Where the next chooser without a name of its own opens: the home folder,
// then the folder of the user's last choice in any chooser.
QString& LastFolder()
{
    static QString folder = QString::fromStdString(HomeFolder().value_or(std::string()));
    return folder;
}

void RememberFolderOf(const QString& chosen, bool isFolder)
{
    LastFolder() = isFolder ? chosen : QFileInfo(chosen).absolutePath();
}

// Qt's own dialog on every platform theme: the desktop's (GTK's) keeps its
// settings and recent files in the user's home, out of this run's reach.
void OpenWhereTheUserLastChose(QFileDialog& dialog, const QString& offered)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (offered.isEmpty())
        dialog.setDirectory(LastFolder());
}

std::optional<QString> SystemChooser(const ChooserRequest& request, QWidget* parent, int* filterIndex)
{
    QFileDialog dialog(parent, request.title);
    OpenWhereTheUserLastChose(dialog, request.fileName);
    const QStringList filters = NameFilters(request.filter);
    dialog.setNameFilters(filters);
    dialog.setAcceptMode(request.kind == ChooserRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.kind == ChooserRequest::Save || !request.fileMustExist ? QFileDialog::AnyFile
                                                                                      : QFileDialog::ExistingFile);
    // The entry reads "All Files", not "All Files (*)".
    QFileDialog::Options options = QFileDialog::HideNameFilterDetails | QFileDialog::DontUseNativeDialog;
    if (!request.overwritePrompt)
        options |= QFileDialog::DontConfirmOverwrite;
    dialog.setOptions(options);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (request.kind == ChooserRequest::Save)
        FollowTheFileType(dialog, request, filters);
    else if (!request.defaultExt.isEmpty())
        dialog.setDefaultSuffix(request.defaultExt);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString path = dialog.selectedFiles().constFirst();
        const QFileInfo info(path);
        const QFileInfo folder(info.absolutePath());
        if (request.pathMustExist && !folder.isDir()) {
            QMessageBox::warning(&dialog, dialog.windowTitle(),
                                 QStringLiteral("%1\nThe folder does not exist.").arg(info.absolutePath()));
            continue;
        }
        if (request.noReadOnlyReturn && info.exists() && ReadOnly(info)) {
            QMessageBox::warning(&dialog, dialog.windowTitle(),
                                 QStringLiteral("%1\nThis file is read-only.").arg(info.fileName()));
            continue;
        }
        if (request.noReadOnlyReturn && ReadOnly(folder)) {
            QMessageBox::warning(&dialog, dialog.windowTitle(),
                                 QStringLiteral("%1\nThe folder is write-protected.").arg(info.fileName()));
            continue;
        }
        RememberFolderOf(path, false);
        if (filterIndex)
            *filterIndex = int(ChosenFilter(dialog, filters)) + 1;
        return path;
    }
}

std::optional<QString> SystemFolderChooser(const ChooserRequest& request, QWidget* parent)
{
    QFileDialog dialog(parent, request.title);
    OpenWhereTheUserLastChose(dialog, request.fileName);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!request.fileName.isEmpty())
        dialog.setDirectory(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString folder = dialog.selectedFiles().constFirst();
    RememberFolderOf(folder, true);
    return folder;
}

// What is wrong with a chosen name; nothing when it will do. Qt shows a
// name outside UTF-8 with U+FFFD and hands that back: as given, it would
// be another file's name, or none.
std::optional<QString> Refusal(const ChooserRequest& request, const QString& chosen)
{
    const std::string bytes = ChosenFileBytes(chosen);
    if (bytes != NameBytes(chosen))
        return QStringLiteral("%1: the name is not valid UTF-8.").arg(ShownName(TextOfName(bytes)));
    if (request.regularFileOnly && NotARegularFile(bytes))
        return QStringLiteral("%1 is not a regular file.").arg(ShownName(chosen));
    return std::nullopt;
}

// `filterIndex`, where given, gets the filter's entry chosen in the
// system's chooser; a backend leaves it as it is.
std::optional<QString> Choose(const ChooserRequest& request, QWidget* parent, int* filterIndex = nullptr)
{
    std::optional<QString> chosen;
    if (Backend()) {
        chosen = Backend()(request, parent);
    } else {
        KeepChooserSettingsInThisRun();
        chosen = request.kind == ChooserRequest::Folder ? SystemFolderChooser(request, parent)
                                                        : SystemChooser(request, parent, filterIndex);
    }
    if (!chosen || chosen->isEmpty())
        return chosen;
    if (const auto refusal = Refusal(request, *chosen)) {
        MessageDlg(MsgKind::Error, *refusal);
        return std::nullopt;
    }
    return chosen;
}

} // namespace

void MessageDlg(MsgKind kind, const QString& text)
{
    const bool error = kind == MsgKind::Error;
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                    error ? QStringLiteral("Error") : QStringLiteral("Information"), text, QMessageBox::NoButton,
                    TopWindow());
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    FitToScreen(box);
    box.exec();
}

void SetChooserBackend(ChooserBackend backend)
{
    Backend() = std::move(backend);
}

bool TOpenDialog::Execute(QWidget* parent)
{
    ChooserRequest request;
    request.kind = ChooserRequest::Open;
    request.filter = Filter;
    request.fileName = FileName;
    request.pathMustExist = PathMustExist;
    request.fileMustExist = FileMustExist;
    request.regularFileOnly = RegularFileOnly;
    const auto chosen = Choose(request, parent);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

bool TSaveDialog::Execute(QWidget* parent)
{
    ChooserRequest request;
    request.kind = ChooserRequest::Save;
    request.title = Title;
    request.filter = Filter;
    request.defaultExt = DefaultExt;
    request.fileName = FileName;
    request.overwritePrompt = OverwritePrompt;
    request.pathMustExist = PathMustExist;
    request.noReadOnlyReturn = NoReadOnlyReturn;
    request.filterIndex = FilterIndex;
    int chosenFilter = FilterIndex;
    const auto chosen = Choose(request, parent, &chosenFilter);
    // Closed without a name counts as cancelled.
    if (!chosen || chosen->isEmpty())
        return false;
    FileName = *chosen;
    FilterIndex = chosenFilter;
    return true;
}

bool TFolderDialog::Execute(QWidget* parent)
{
    ChooserRequest request;
    request.kind = ChooserRequest::Folder;
    request.title = Title;
    request.fileName = Folder;
    const auto chosen = Choose(request, parent);
    if (!chosen || chosen->isEmpty())
        return false;
    Folder = *chosen;
    return true;
}

} // namespace platform
