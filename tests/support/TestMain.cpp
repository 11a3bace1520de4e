#include "TempDrive.h"

#include "engine/Product.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

namespace {

// A modal window that nobody closes (a message box no test expected, a run
// that does not end) would hold its case until ctest's timeout. Past its
// deadline it fails the case, naming the window, and is rejected; one that
// still stands ten seconds later (a run that ignores Abort) ends the test
// process, which fails the case all the same.
class ModalDeadline : public QObject {
public:
    static constexpr qint64 kBoxMs = 30000;     // no test leaves a box open this long
    static constexpr qint64 kWindowMs = 150000; // past RunDriver's deadline for a run
    static constexpr qint64 kGraceMs = 10000;

    ModalDeadline()
    {
        clock_.start();
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start();
    }

private:
    struct Seen {
        QPointer<QWidget> window;
        qint64 since;
        bool failed;
    };

    void Look()
    {
        const qint64 now = clock_.elapsed();
        for (auto it = seen_.begin(); it != seen_.end();)
            it = it->window && it->window->isVisible() && it->window->isModal() ? std::next(it) : seen_.erase(it);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->isModal())
                continue;
            auto it = seen_.find(window);
            if (it == seen_.end()) {
                seen_.insert(window, {window, now, false});
                continue;
            }
            auto* box = qobject_cast<QMessageBox*>(window);
            const qint64 open = now - it->since;
            const qint64 deadline = box ? kBoxMs : kWindowMs;
            const std::string what = Describe(window, box);
            if (!it->failed && open >= deadline) {
                it->failed = true;
                ADD_FAILURE() << what << " was still open after " << deadline / 1000 << " s: nobody closed it";
                if (auto* dialog = qobject_cast<QDialog*>(window))
                    dialog->reject();
                else
                    window->close();
            } else if (it->failed && open >= deadline + kGraceMs) {
                const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(stderr, "%s%s: %s would not close: the test process ends\n",
                             test ? test->test_suite_name() : "", test ? (std::string(".") + test->name()).c_str() : "",
                             what.c_str());
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    static std::string Describe(const QWidget* window, const QMessageBox* box)
    {
        std::string what = "the modal window " + std::string(window->metaObject()->className()) + " \"" +
                           window->windowTitle().toStdString() + "\"";
        if (box)
            what += " saying \"" + box->text().toStdString() + "\"";
        return what;
    }

    QElapsedTimer clock_;
    QTimer timer_;
    QHash<QWidget*, Seen> seen_;
};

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
    return RUN_ALL_TESTS();
}
