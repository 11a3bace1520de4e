#include "TfExplain.h"
#include "TfMain.h"

#include "engine/TfTesting.h"
#include "platform/Application.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    platform::TApplication application(app);
    application.Title = QStringLiteral("Corvane for Windows 95");
    // Lets the desktop match the windows to org.corvane.Corvane.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvane.Corvane"));
    // Every size of the built-in icon, for all windows, also where nothing is installed.
    QIcon icon;
    for (QDirIterator it(QStringLiteral(":/icon"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        icon.addFile(it.next());
    QApplication::setWindowIcon(icon);

    // Hidden until shown; the first is the main window. All three live to the end.
    std::unique_ptr<shell::TfMain> fMain(application.CreateForm<shell::TfMain>());
    std::unique_ptr<engine::TfTesting> fTesting(application.CreateForm<engine::TfTesting>(*fMain));
    std::unique_ptr<shell::TfExplain> fExplain(application.CreateForm<shell::TfExplain>());
    shell::fMain = fMain.get();
    shell::fTesting = fTesting.get();
    shell::fExplain = fExplain.get();

    application.Run();

    shell::fExplain = nullptr;
    shell::fTesting = nullptr;
    shell::fMain = nullptr;
    return 0;
}
