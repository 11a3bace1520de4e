#include "platform/Application.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    platform::TApplication application(app);
    application.Title = QStringLiteral("Corvane for Windows 95");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
