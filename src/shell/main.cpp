#include "TfExplain.h"
#include "TfMain.h"

#include "engine/TfTesting.h"
#include "platform/Application.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    platform::TApplication application(app);
    application.Title = QStringLiteral("Corvane for Windows 95");
    // Lets the desktop match the windows to corvane.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("corvane")));

    // Hidden until shown; the first is the main window. All three live to the end.
    std::unique_ptr<shell::TfMain> fMain(application.CreateForm<shell::TfMain>());
    // Dialogs over the setup window, which window managers keep above it; being
    // its children, they must be destroyed first (declared after it).
    std::unique_ptr<engine::TfTesting> fTesting(application.CreateForm<engine::TfTesting>(*fMain, fMain.get()));
    std::unique_ptr<shell::TfExplain> fExplain(application.CreateForm<shell::TfExplain>(fMain.get()));
    shell::fMain = fMain.get();
    shell::fTesting = fTesting.get();
    shell::fExplain = fExplain.get();

    application.Run();

    shell::fExplain = nullptr;
    shell::fTesting = nullptr;
    shell::fMain = nullptr;
    return 0;
}
