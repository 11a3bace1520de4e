#include "platform/widgets/Forms.h"

#include "platform/widgets/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace platform {
namespace {

// Title bar with the close box only: no minimise or maximise box.
Qt::WindowFlags FrameFlags(const QWidget* owner)
{
    return (owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

} // namespace

TForm::TForm(QWidget* owner) : QDialog(owner, FrameFlags(owner)), textHeight_(QFontMetrics(WindowFont()).height())
{
    setFont(WindowFont());
    setWindowTitle(Application ? Application->Title : QString());
    setSizeGripEnabled(false);
}

QFont TForm::WindowFont()
{
    // As points, Qt scales the size by the screen's dpi.
    constexpr double designPoints = 13.0 * 72.0 / 120.0;
    const QFont desktop = QGuiApplication::font();
    double desktopPoints = desktop.pointSizeF();
    if (desktopPoints <= 0 && desktop.pixelSize() > 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        desktopPoints = desktop.pixelSize() * 72.0 / (screen ? screen->logicalDotsPerInchY() : 96.0);
    }
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(std::max(designPoints, desktopPoints));
    // The designs' font is narrower than its stand-in at the same height:
    // without this the wrapped texts overflow their boxes at most dpi.
    font.setStretch(92);
    return font;
}

int TForm::Scaled(int designPixels) const
{
    const long long v = (long long)designPixels * textHeight_;
    return int(v >= 0 ? (v + 8) / 16 : -((-v + 8) / 16));
}

QFont TForm::DesignFont(const QString& family, int designPixels, bool bold, bool underline) const
{
    QFont font(family);
    font.setPixelSize(qMax(1, Scaled(designPixels)));
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void TForm::SetClientSize(int width, int height)
{
    setFixedSize(Scaled(width), Scaled(height));
}

void TForm::Place(QWidget* control, int x, int y, int width, int height) const
{
    control->setGeometry(Scaled(x), Scaled(y), Scaled(width), Scaled(height));
}

QLabel* TForm::AddLabel(const QString& caption, int x, int y, int width, int height, Qt::Alignment alignment)
{
    auto* label = new QLabel(caption, this);
    // Window texts carry file names: never let one be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(true);
    Place(label, x, y, width, height);
    return label;
}

TLineLabel* TForm::AddLineLabel(const QString& caption, int x, int y, int width, int height, Qt::Alignment alignment)
{
    auto* label = new TLineLabel(this);
    label->setAlignment(alignment | Qt::AlignTop);
    Place(label, x, y, width, height);
    label->SetLine(caption);
    return label;
}

TValueLabel* TForm::AddValueLabel(const QString& name, const QString& value, int x, int y, int width, int height,
                                  Qt::Alignment alignment)
{
    auto* label = new TValueLabel(name, this);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(true);
    label->setText(value);
    Place(label, x, y, width, height);
    return label;
}

QPushButton* TForm::AddButton(const QString& caption, int x, int y, int width, int height, const QString& hint)
{
    auto* button = new TButton(caption, this);
    // The default while it has the focus, as Enter then presses it.
    button->setAutoDefault(true);
    Place(button, x, y, width, height);
    if (!hint.isEmpty())
        SetHint(button, hint);
    return button;
}

QFrame* TForm::AddBevel(int x, int y, int width, int height)
{
    auto* bevel = new TBevel(this);
    Place(bevel, x, y, width, height);
    return bevel;
}

void TForm::PlaceIndicatorControl(QAbstractButton* control, int x, int y, int width, int height) const
{
    QStyleOptionButton option;
    option.initFrom(control);
    const bool radio = qobject_cast<QRadioButton*>(control);
    const int indicator = control->style()->pixelMetric(
        radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, &option, control);
    const int box = Scaled(height);
    const int needed = std::max({box, indicator, control->fontMetrics().height()});
    control->setGeometry(Scaled(x), Scaled(y) - (needed - box) / 2, Scaled(width), needed);
}

TRadioButton* TForm::AddRadioButton(const QString& caption, int x, int y, int width, int height)
{
    auto* button = new TRadioButton(caption, this);
    PlaceIndicatorControl(button, x, y, width, height);
    return button;
}

TCheckBox* TForm::AddCheckBox(const QString& caption, int x, int y, int width, int height)
{
    auto* box = new TCheckBox(caption, this);
    PlaceIndicatorControl(box, x, y, width, height);
    return box;
}

void TForm::SetDefaultButton(QPushButton* button)
{
    defaultButton_ = button;
    button->setDefault(true);
}

void TForm::SetCancelButton(QPushButton* button)
{
    cancelButton_ = button;
}

void TForm::SetReadingOrder(std::initializer_list<QWidget*> children)
{
    // Screen readers take the children in the order of the list of children,
    // which raising a widget moves it to the end of.
    for (QWidget* child : children)
        child->raise();
}

void TForm::SetCursor(TCursor cursor)
{
    if (cursor == crHourGlass) {
        setCursor(Qt::WaitCursor);
        for (QAbstractButton* button : findChildren<QAbstractButton*>())
            button->setCursor(Qt::ArrowCursor);
    } else {
        unsetCursor();
    }
}

int TForm::ShowModal()
{
    modalResult_ = mrNone;
    // Not every window manager (nor the offscreen platform) hands the focus
    // back to the window that had it; that is no new activation of it.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    const int result = exec();
    if (previous && previous->isVisible())
        previous->activateWindow();
    return result;
}

void TForm::SetModalResult(int result)
{
    modalResult_ = result;
    if (result != mrNone && isVisible())
        done(result);
}

void TForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (const QScreen* screen = this->screen()) {
        // The frame too, as far as it is known, and never above or left of the area.
        const QRect area = screen->availableGeometry();
        const QSize frame = frameGeometry().size();
        move(area.topLeft() + QPoint(std::max(0, (area.width() - frame.width()) / 2),
                                     std::max(0, (area.height() - frame.height()) / 2)));
    }
    // The focus shows from the start, not only once a key has moved it.
    setAttribute(Qt::WA_KeyboardFocusChange);
    // Once per showing, after the window's first paint (see event()): a
    // message box or a chooser closing over it is no new showing.
    activationDue_ = true;
    ++showings_;
}

bool TForm::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Queued from the first paint, the activation runs once the whole window
    // is painted and on the screen: work it starts (a benchmark run) is not
    // then shared with the window's first paint.
    if (event->type() == QEvent::Paint && activationDue_) {
        activationDue_ = false;
        QMetaObject::invokeMethod(
            this,
            [this, showing = showings_] {
                if (isVisible() && showing == showings_)
                    Application->Guard([this] { FormActivate(); });
            },
            Qt::QueuedConnection);
    }
    return handled;
}

void TForm::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        activationDue_ = false;
    QDialog::hideEvent(event);
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    modalResult_ = mrCancel;
    if (isVisible())
        done(mrCancel);
}

void TForm::reject()
{
    close();
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        if (cancelButton_ && cancelButton_->isEnabled())
            cancelButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TForm::DefaultButtonKey(QWidget* receiver, QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (!plain || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    // A held key presses once: a repeat would reach the window that the
    // first press opened (and abort its run).
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return true;
    auto* focused = qobject_cast<QPushButton*>(receiver);
    QPushButton* target = focused ? focused : defaultButton_;
    if (target && target->isEnabled() && target->isVisible())
        target->click();
    return true;
}

namespace {

class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget& window, std::function<void()> work) : QObject(&window), work_(std::move(work))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: after this paint, which the filter sees before it happens.
            QMetaObject::invokeMethod(
                watched,
                [work = std::move(work_)] {
                    if (Application)
                        Application->Guard(work);
                    else
                        work();
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> work_;
};

} // namespace

void AfterFirstPaint(QWidget& window, std::function<void()> work)
{
    new FirstPaintWatch(window, std::move(work));
}

} // namespace platform
