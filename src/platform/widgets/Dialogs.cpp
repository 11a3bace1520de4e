#include "platform/widgets/Dialogs.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/files/Drives.h"
#include "platform/files/FileNames.h"
#include "platform/files/FileServices.h"
#include "platform/files/PrivateFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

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

// Read-only as the user sees it: not writable for us, or writable for nobody
// (which even root is refused, like a read-only attribute).
bool ReadOnly(const QFileInfo& info)
{
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

// Qt's file dialog keeps its history, last folder and view in the user's
// QtProject settings. Nothing of a run outlives it here, so those settings
// go to a folder that is removed when the program ends. In the user's
// runtime folder where there is one of the user's own (0700): that goes at
// logout, so that even a program killed before it could remove the folder
// leaves nothing in /tmp. Qt writes there by path: only where no other user
// can change where that path leads.
void KeepChooserSettingsInThisRun()
{
    static bool moved = false;
    if (moved)
        return;
    static TemporaryFolder folder;
    constexpr std::string_view kPrefix = "corvane-choosers-";
    const std::string runtime = qgetenv("XDG_RUNTIME_DIR").toStdString();
    const std::string temporary = QFile::encodeName(QDir::tempPath()).toStdString();
    if (!folder.MakeIn(runtime, TemporaryFolder::Parent::Private, kPrefix) &&
        !folder.MakeIn(temporary, TemporaryFolder::Parent::Shared, kPrefix) &&
        !folder.MakeIn("/tmp", TemporaryFolder::Parent::Shared, kPrefix))
        return;
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder.Path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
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

// "Pictures (*.png)" -> "png"; empty for a type of several patterns or of any name.
QString ExtensionOf(const QString& nameFilter)
{
    static const QRegularExpression one(QStringLiteral("\\(\\*\\.([^ *?]+)\\)$"));
    return one.match(nameFilter).captured(1);
}

// Which of the types the dialog names: with their details hidden it gives
// a type by its name alone.
int FilterIndexOf(const QStringList& filters, const QString& named)
{
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == named || filters[i].startsWith(named + QStringLiteral(" (")))
            return int(i);
    return 0;
}

// The name in the chooser, where it ends in the extension of another of
// its types, takes the chosen type's: "run.txt" becomes "run.json".
void TakeTheTypesExtension(QFileDialog& dialog, const QStringList& filters, const QString& extension)
{
    const QStringList named = dialog.selectedFiles();
    if (named.size() != 1 || extension.isEmpty())
        return;
    const QFileInfo name(named.constFirst());
    const bool anotherTypes = std::any_of(filters.begin(), filters.end(), [&name](const QString& filter) {
        const QString own = ExtensionOf(filter);
        return !own.isEmpty() && own.compare(name.suffix(), Qt::CaseInsensitive) == 0;
    });
    if (anotherTypes && !name.isDir() && name.suffix() != extension)
        dialog.selectFile(name.completeBaseName() + QLatin1Char('.') + extension);
}

std::optional<QString> SystemChooser(const ChooserRequest& request, QWidget* parent, int* chosenFilter)
{
    QFileDialog dialog(parent, request.title);
    OpenWhereTheUserLastChose(dialog, request.fileName);
    const QStringList filters = NameFilters(request.filter);
    dialog.setNameFilters(filters);
    // A name typed without an extension gets the chosen type's.
    const auto suffixFor = [&request, &filters](const QString& named) {
        const QString own = ExtensionOf(filters.value(FilterIndexOf(filters, named)));
        return own.isEmpty() ? request.defaultExt : own;
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &filters, suffixFor](const QString& nameFilter) {
                         const QString suffix = suffixFor(nameFilter);
                         dialog.setDefaultSuffix(suffix);
                         TakeTheTypesExtension(dialog, filters, suffix);
                     });
    dialog.setAcceptMode(request.kind == ChooserRequest::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.kind == ChooserRequest::Save || !request.fileMustExist ? QFileDialog::AnyFile
                                                                                      : QFileDialog::ExistingFile);
    // The entry reads "All Files", not "All Files (*)".
    QFileDialog::Options options = QFileDialog::HideNameFilterDetails | QFileDialog::DontUseNativeDialog;
    if (!request.overwritePrompt)
        options |= QFileDialog::DontConfirmOverwrite;
    dialog.setOptions(options);
    // After the options: hiding the types' details fills their list anew.
    if (request.filterIndex > 0 && request.filterIndex < filters.size())
        dialog.selectNameFilter(filters[request.filterIndex]);
    const QString suffix = suffixFor(dialog.selectedNameFilter());
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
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
        if (chosenFilter)
            *chosenFilter = FilterIndexOf(filters, dialog.selectedNameFilter());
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

// `chosenFilter`: the type the user chose (a backend keeps the one offered).
std::optional<QString> Choose(const ChooserRequest& request, QWidget* parent, int* chosenFilter = nullptr)
{
    std::optional<QString> chosen;
    if (chosenFilter)
        *chosenFilter = request.filterIndex;
    if (Backend()) {
        chosen = Backend()(request, parent);
    } else {
        KeepChooserSettingsInThisRun();
        chosen = request.kind == ChooserRequest::Folder ? SystemFolderChooser(request, parent)
                                                        : SystemChooser(request, parent, chosenFilter);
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
    request.filterIndex = FilterIndex - 1;
    request.defaultExt = DefaultExt;
    request.fileName = FileName;
    request.overwritePrompt = OverwritePrompt;
    request.pathMustExist = PathMustExist;
    request.noReadOnlyReturn = NoReadOnlyReturn;
    int chosenFilter = 0;
    const auto chosen = Choose(request, parent, &chosenFilter);
    // Closed without a name counts as cancelled.
    if (!chosen || chosen->isEmpty())
        return false;
    FileName = *chosen;
    FilterIndex = chosenFilter + 1;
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
