#include "platform/widgets/Application.h"

#include "platform/widgets/Forms.h"
#include "platform/widgets/MessageBoxes.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace platform {

namespace {
TApplication* instance = nullptr;
} // namespace

TApplication::TApplication(QApplication& app) : TMessagePump(app)
{
    // The designs name Windows fonts; Liberation Sans has Arial's metrics.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    app.installEventFilter(this);
    instance = this;
}

TApplication::~TApplication()
{
    App().removeEventFilter(this);
    if (instance == this)
        instance = nullptr;
}

TApplication* TApplication::Instance()
{
    return instance;
}

namespace {

// A box only as wide as its short message has a title bar too narrow for
// the title, which window managers then shorten ("Corvan... ws 95"). Room
// for the title, bold as most title bars have it, in the window font or the
// desktop's (which window managers tend to take), whichever is wider, and
// beside it for the bar's icon and buttons, each about a text line square;
// the text and the buttons stay as they are.
void KeepTitleWhole(QMessageBox& box)
{
    int width = 0;
    for (QFont font : {TForm::WindowFont(), QApplication::font()}) {
        font.setBold(true);
        const QFontMetrics metrics(font);
        width = std::max(width, metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height());
    }
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

void TApplication::ShowException(const Exception& e) noexcept
{
    try {
        QMessageBox box(QMessageBox::Critical, Title.left(63), e.Text(), QMessageBox::Ok,
                        QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                          : QApplication::activeWindow());
        KeepTitleWhole(box);
        FitToScreen(box);
        box.exec();
    } catch (...) {
        // Nothing sensible is left to show an error with.
    }
}

void TApplication::Adopt(TForm* form)
{
    if (!mainForm_)
        mainForm_ = form;
    Guard([form] { form->FormCreate(); });
}

TForm* TApplication::MainForm() const
{
    return mainForm_;
}

int TApplication::Run()
{
    if (!mainForm_)
        return 0;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(mainForm_, &QDialog::finished, &App(), [] { QCoreApplication::quit(); });
    mainForm_->show();
    return App().exec();
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Tooltips only while the hint switch is on.
    if (event->type() == QEvent::ToolTip && !showHint_)
        return true;
    // Before the focused control, which may take them for itself.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A drop-down list's open list is a window of its own: not the form.
        auto* form = widget ? dynamic_cast<TForm*>(widget->window()) : nullptr;
        if (form && form->DefaultButtonKey(widget, static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
