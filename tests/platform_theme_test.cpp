// What holds on every platform theme, run once on Qt's plain one and once on
// the GTK theme of the GNOME and Xfce desktops (CORVANE_TEST_GTK_THEME=1):
// Return and Enter press the window's default button wherever the focus is,
// and the choosers are Qt's own. GTK's theme lets a focused drop-down list,
// radio button or check box take Return for itself.

#include "shell/windows/TfExplain.h"
#include "shell/windows/TfMain.h"
#include "shell/windows/TfTesting.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/DriveComboBox.h"
#include "support/Child.h"
#include "support/TempDrive.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The sanitizers' leak check asks for this: GTK's theme loads fonts through
// fontconfig once and never frees them; only that is exempt, and only in the
// GTK theme's run.
extern "C" const char* __lsan_default_suppressions()
{
    const char* gtk = std::getenv("CORVANE_TEST_GTK_THEME");
    return gtk && std::strcmp(gtk, "1") == 0 ? "leak:libfontconfig.so\n" : "";
}

namespace {

// GTK opens an X display even where Qt paints offscreen: a private Xvfb,
// started before the application object and ended after it.
class GtkDisplay {
public:
    GtkDisplay()
    {
        if (qEnvironmentVariable("CORVANE_TEST_GTK_THEME") != QLatin1String("1"))
            return;
        wanted_ = true;
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platformthemes/libqgtk3.so"))) {
            why_ = "qt6-gtk-platformtheme is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        // Two servers started at the same moment can pick the same display,
        // and one of them then dies: a server counts once it takes a client.
        QByteArray display;
        for (int attempt = 0; attempt < 5 && display.isEmpty(); ++attempt)
            display = StartServer();
        if (display.isEmpty()) {
            why_ = "Xvfb, which GTK needs here, did not start (scripts/install-deps.sh installs it)";
            return;
        }
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
        // GTK's own services: none is reachable, and none may write to the home.
        qputenv("NO_AT_BRIDGE", "1");
        qputenv("GSETTINGS_BACKEND", "memory");
        ready_ = true;
    }
    ~GtkDisplay()
    {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

    // ":N" of a server that answers; empty when it did not start or died.
    QByteArray StartServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        const pid_t test = ::getpid();
        server_ = ::fork();
        if (server_ == 0) {
            DieWithParent(test);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The whole line: Xvfb ends itself when the newline after the
        // number finds the pipe closed.
        char number[16] = {};
        std::size_t got = 0;
        while (server_ > 0 && got < sizeof number - 1 && !std::memchr(number, '\n', got)) {
            const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        ::close(fds[0]);
        if (got > 0) {
            const std::string socket = "/tmp/.X11-unix/X" + QByteArray(number).trimmed().toStdString();
            for (int i = 0; i < 200 && ::waitpid(server_, nullptr, WNOHANG) == 0; ++i) {
                if (Answers(socket))
                    return QByteArray(":") + QByteArray(number).trimmed();
                ::usleep(50000);
            }
        }
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        server_ = -1;
        return {};
    }

    static bool Answers(const std::string& socketPath)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return connected;
    }

    bool wanted_ = false, ready_ = false;
    const char* why_ = "";
    pid_t server_ = -1;
};
GtkDisplay gtkDisplay;

bool GtkThemeLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libqgtk3.so");
}

class PlatformTheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (gtkDisplay.wanted_ && !gtkDisplay.ready_)
            GTEST_SKIP() << gtkDisplay.why_;
        if (gtkDisplay.wanted_) {
            ASSERT_TRUE(GtkThemeLoaded()) << "Qt did not take up the GTK theme";
        }
    }
};

// Without the windows' own handling the theme is in effect: a bare drop-down
// list in a dialog opens on Return under GTK's theme, and on the plain one
// leaves Return to the dialog.
TEST_F(PlatformTheme, ThemeIsInEffect)
{
    QDialog dialog;
    QComboBox combo(&dialog);
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    combo.setFocus();
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(combo.view()->isVisible(), gtkDisplay.wanted_);
    combo.hidePopup();
}

class SetupWindowKeys : public PlatformTheme {
protected:
    void SetUp() override
    {
        PlatformTheme::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(drive.Valid());
        // A check box that took Return would open the chooser: cancelled at once.
        platform::SetChooserBackend([](const platform::ChooserRequest&, QWidget*) { return std::optional<QString>(); });
        form.reset(platform::TApplication::Instance()->CreateForm<shell::TfMain>());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override { platform::SetChooserBackend({}); }

    TempDrive drive;
    std::unique_ptr<shell::TfMain> form;
};

TEST_F(SetupWindowKeys, ReturnAndEnterPressStartWhereverTheFocusIs)
{
    struct State {
        int drive, size;
        bool zeroes, cdTest, listOpen;
        bool operator==(const State&) const = default;
    };
    const auto now = [this] {
        return State{form->DriveCombo->currentIndex(), form->ComboBox1->currentIndex(), form->RadioButton1->isChecked(),
                     form->CheckBox1->isChecked(),
                     form->DriveCombo->view()->isVisible() || form->ComboBox1->view()->isVisible()};
    };
    QWidget* const focusTargets[] = {form->DriveCombo, form->ComboBox1, form->RadioButton1, form->CheckBox1};
    for (QWidget* target : focusTargets) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(target->metaObject()->className() + std::string(key == Qt::Key_Enter ? " Enter" : " Return"));
            target->setFocus();
            const State before = now();
            QSignalSpy start(form->Button2, &QPushButton::clicked);
            QSignalSpy information(form->Button3, &QPushButton::clicked);
            ASSERT_EQ(QApplication::focusWidget(), target);
            QTest::keyClick(target, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(start.count(), 1);
            EXPECT_EQ(information.count(), 0);
            EXPECT_TRUE(now() == before) << "the focused control took the key";
        }
    }

    // A focused push button is the default while it has the focus: its
    // outline shows it, and Enter presses it.
    form->Button3->setFocus();
    EXPECT_TRUE(form->Button3->isDefault());
    EXPECT_FALSE(form->Button2->isDefault());
    QSignalSpy start(form->Button2, &QPushButton::clicked);
    QSignalSpy information(form->Button3, &QPushButton::clicked);
    QTest::keyClick(form->Button3, Qt::Key_Return);
    EXPECT_EQ(information.count(), 1);
    EXPECT_EQ(start.count(), 0);
    form->DriveCombo->setFocus();
    EXPECT_TRUE(form->Button2->isDefault());
}

// Inside an open list Return takes the entry and closes the list; it presses nothing.
TEST_F(SetupWindowKeys, ReturnInAnOpenListClosesIt)
{
    QSignalSpy start(form->Button2, &QPushButton::clicked);
    form->ComboBox1->setFocus();
    form->ComboBox1->showPopup();
    QAbstractItemView* list = form->ComboBox1->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
    EXPECT_EQ(form->ComboBox1->currentIndex(), 5);
    EXPECT_EQ(start.count(), 0);
    EXPECT_EQ(QApplication::focusWidget(), form->ComboBox1);

    // Return again, now the list is closed: Start.
    QTest::keyClick(form->ComboBox1, Qt::Key_Return);
    EXPECT_EQ(start.count(), 1);
}

// A held key presses once: its repeats would reach the window that the
// first press opened, and abort the run there.
TEST_F(SetupWindowKeys, AHeldKeyPressesOnce)
{
    QSignalSpy start(form->Button2, &QPushButton::clicked);
    form->DriveCombo->setFocus();
    for (const bool repeat : {false, true, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(form->DriveCombo, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form->DriveCombo, &release);
    EXPECT_EQ(start.count(), 1);
}

// The results and information windows: Return closes them from wherever it
// is sent in them. (Shown and answered before their first paint, which
// would start the results window's run.)
TEST_F(SetupWindowKeys, OtherWindowsPressTheirDefaultButtons)
{
    engine::FixedSettings settings;
    shell::TfTesting results(settings, form.get());
    shell::TfExplain information(form.get());
    const std::pair<platform::TForm*, QWidget*> windows[] = {{&results, results.Label17},
                                                             {&information, information.Label3}};
    for (const auto& [window, inside] : windows) {
        SCOPED_TRACE(window->metaObject()->className());
        window->show();
        QTest::keyClick(inside, Qt::Key_Return);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->ModalResult(), platform::mrOk);
    }
}

// Qt's own chooser on every theme: GTK's keeps its settings and recent files
// in the user's home, where the run cannot keep them from.
TEST_F(PlatformTheme, ChoosersAreQtsOwn)
{
    bool ownDialog = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        ownDialog = dialog->isVisible() && dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        dialog->reject();
    });
    poll.start(5);
    QTimer::singleShot(10000, &poll, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    platform::TFolderDialog folder;
    EXPECT_FALSE(folder.Execute(nullptr));
    EXPECT_TRUE(ownDialog);
}

} // namespace
