#include "engine/TfTesting.h"
#include "platform/Application.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    platform::TApplication application(app);
    application.Title = QStringLiteral("Corvane for Windows 95");

    engine::FixedSettings settings;
    auto* fTesting = application.CreateForm<engine::TfTesting>(settings);
    fTesting->ShowModal();
    delete fTesting;
    return 0;
}
