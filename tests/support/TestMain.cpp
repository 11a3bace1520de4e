#include "Deadlines.h"
#include "TempDrive.h"

#include "engine/Product.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// A home of this test process's own, with the XDG folders inside it: drive c,
// the choosers' settings and Qt's runtime folder are never another test's,
// however many run at once. Removed when the program ends; a child that a
// test forks and that leaves by exit() does not remove it, as it is no
// static.
class PrivateHome {
public:
    PrivateHome()
    {
        if (!dir_.isValid())
            return;
        const QDir home(dir_.path());
        Set("HOME", home.path());
        for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                                               {"XDG_CACHE_HOME", ".cache"},
                                               {"XDG_DATA_HOME", ".local/share"},
                                               {"XDG_STATE_HOME", ".local/state"},
                                               {"XDG_RUNTIME_DIR", "runtime"}}) {
            const QString path = home.filePath(QString::fromLatin1(folder));
            if (!QDir().mkpath(path))
                return;
            Set(variable, path);
        }
        // Qt refuses a runtime folder that others may enter.
        valid_ = QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool Valid() const { return valid_; }

private:
    static void Set(const char* variable, const QString& path) { qputenv(variable, QFile::encodeName(path)); }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/corvane-test-home-XXXXXX")};
    bool valid_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    // ctest lists the cases at build time: no display, no home needed.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // While this is the only thread: whatever a case mounts is its own.
    NoPrivateMounts();

    // Widgets on Qt's offscreen platform unless a test program chose its own.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A test that starts this program again with folders of its own keeps them.
    std::optional<PrivateHome> home;
    if (!qEnvironmentVariableIsSet("CORVANE_TEST_KEEP_HOME"))
        home.emplace();
    if (home && !home->Valid()) {
        std::fputs("no private home folder for the tests\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    platform::TApplication application(app);
    application.Title = QString::fromLatin1(engine::kTitle);
    const ModalDeadline modalDeadline;
    WatchCaseDeadlines();
    return RUN_ALL_TESTS();
}
