/*
 * Gives Qt's stock buttons, labels and frames their own drawing, arrow keys and screen reader
 * roles. The paint events let the style draw and then add a focus frame or a clearer indicator
 * edge, or hand the style a text shortened to the room there is; the stored text stays whole.
 * Value labels and bevels paint as Qt does, but their constructors install one shared factory,
 * through which Qt gets the accessible interfaces that describe them.
 */
#include "platform/widgets/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QList>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace platform {
namespace {

// A dark window: the style's indicator edge, a shade darker than the
// window, is then hardly seen against it.
bool DarkWindow(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so 128 splits it in the middle.
    return palette.color(QPalette::Window).lightness() < 128;
}

// An edge between window and text colour, which stands out from the window
// as the text does, only less.
QColor IndicatorEdge(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    // Two parts window to three parts text, in whole numbers: a window channel of 30 and a text
    // channel of 230 give (60 + 690) / 5 = 150. The result lies between the two, so it stays a
    // valid channel value.
    const auto mix = [](int a, int b) { return (2 * a + 3 * b) / 5; };
    return QColor(mix(window.red(), text.red()), mix(window.green(), text.green()), mix(window.blue(), text.blue()));
}

// Goes over what the style has already painted, so it must run after the button's own drawing and
// with no other painter active on the button. On a light window it leaves the style's edge alone.
void DrawIndicatorEdge(QAbstractButton* button, const QStyleOptionButton& option, bool radio)
{
    if (!DarkWindow(option.palette))
        return;
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(IndicatorEdge(option.palette), 1.0));
    painter.setBrush(Qt::NoBrush);
    // A pen one pixel wide is centred on its path. Half a pixel inwards puts the stroke on whole
    // pixels inside the indicator: for one 13 wide at 0 the path runs from 0.5 to 12.5 and the
    // stroke covers 0 to 13.
    const QRectF edge = QRectF(indicator).adjusted(0.5, 0.5, -0.5, -0.5);
    if (radio)
        painter.drawEllipse(edge);
    else
        painter.drawRoundedRect(edge, 1.0, 1.0);
}

// A value label as screen readers meet it: a label named by what the value
// is, whose text is the value. Over AT-SPI the text interface is what gives
// the text; a plain widget's interface has none.
class AccessibleValueLabel : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleValueLabel(QWidget* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the base matters: with two base classes the text interface lies at another
        // address than the object, and the void pointer returned carries no type to correct that.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // Only the value is answered here; the name and the other texts come from the widget,
        // whose accessible name the label's constructor sets.
        if (t == QAccessible::Value)
            return Shown();
        return QAccessibleWidget::text(t);
    }

    // Read only: no selection, no caret to move.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void scrollToSubstring(int, int) override {}

    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = Shown();
        // A negative end means the end of the text, and offsets past it are cut back. With "12.5
        // MB", 7 characters, a request for 3 to 99 gives end 7 and start 3, so "5 MB". Since start
        // is held between 0 and end, the length cannot turn negative.
        const qsizetype end = endOffset < 0 ? shown.size() : std::min<qsizetype>(endOffset, shown.size());
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, end);
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return int(Shown().size()); }

    QRect characterRect(int offset) const override
    {
        const QString shown = Shown();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QFontMetrics metrics = Label().fontMetrics();
        const QRect line = Line();
        // The character begins where the text before it ends, so its place is the width of that
        // text from the left edge of the line.
        const int x = line.x() + metrics.horizontalAdvance(shown.left(offset));
        const QRect local(x, line.y(), metrics.horizontalAdvance(shown.at(offset)), line.height());
        // Accessibility clients work in screen coordinates, hence the mapping here and its reverse
        // in offsetAtPoint.
        return QRect(Label().mapToGlobal(local.topLeft()), local.size());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QString shown = Shown();
        const QPoint local = Label().mapFromGlobal(point);
        const QRect line = Line();
        // Outside the drawn line there is no character. An empty text has a line without width, so
        // it ends here too.
        if (!line.contains(local))
            return -1;
        const QFontMetrics metrics = Label().fontMetrics();
        // The first character whose right edge lies beyond the point is the one hit; each edge is
        // measured as the width of the text up to and including that character.
        for (int offset = 0; offset < shown.size(); ++offset)
            if (local.x() < line.x() + metrics.horizontalAdvance(shown.left(offset + 1)))
                return offset;
        return int(shown.size()) - 1;
    }

    // The text has no formatting, so it is told as one run from 0 to its end with no attributes.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    const QLabel& Label() const { return *static_cast<const QLabel*>(widget()); }
    QString Shown() const { return Label().text(); }
    // Where the label draws its one line of text.
    QRect Line() const
    {
        const QLabel& label = Label();
        const QFontMetrics metrics = label.fontMetrics();
        // The alignment is resolved with the layout direction, so that in a right-to-left layout
        // the rectangle is mirrored along with the text.
        return QStyle::alignedRect(label.layoutDirection(), label.alignment(),
                                   QSize(metrics.horizontalAdvance(Shown()), metrics.height()), label.contentsRect());
    }
};

QAccessibleInterface* ProgramAccessibles(const QString& className, QObject* object)
{
    // Neither class has a meta-object of its own: Qt asks for them as their bases.
    if (className == QLatin1String("QLabel") && dynamic_cast<TValueLabel*>(object))
        return new AccessibleValueLabel(static_cast<QWidget*>(object));
    if (className == QLatin1String("QFrame") && dynamic_cast<TBevel*>(object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
    // Null hands the object back to Qt's other factories, so ordinary labels and frames keep their
    // usual interfaces.
    return nullptr;
}

void InstallAccessibles()
{
    // A static's initializer runs once, so the factory is installed with the first value label or
    // bevel and later ones find it in place.
    static const bool installed = [] {
        QAccessible::installFactory(ProgramAccessibles);
        return true;
    }();
    (void)installed;
}

} // namespace

void TButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!hasFocus())
        return;
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect frame = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this).adjusted(1, 1, -1, -1);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 1.0, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a pen one pixel wide covers one pixel more each way than the rectangle's size:
    // a frame of 60 by 20 is drawn as 59 by 19 to stay inside.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

void TRadioButton::SetLiteralCaption(const QString& caption)
{
    literal_ = caption;
    // Qt takes a single "&" as the mark of an accelerator and draws "&&" as one, so "R&D" is
    // stored as "R&&D". The plain form stays in literal_ for measuring; while that is not empty,
    // it is what gets drawn, whatever setText puts in later.
    setText(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QString TRadioButton::ShownCaption() const
{
    if (literal_.isEmpty())
        return text();
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    // Shortened first and doubled afterwards: the other way round, each "&" would be measured
    // twice and the cut could split a pair, leaving an accelerator mark.
    return fontMetrics()
        .elidedText(literal_, Qt::ElideMiddle, contents.width())
        .replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void TRadioButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = ShownCaption();
    {
        // The block ends this painter before DrawIndicatorEdge opens its own; a widget takes only
        // one active painter at a time.
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_RadioButton, option);
    }
    DrawIndicatorEdge(this, option, true);
}

void TRadioButton::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    // Arrows with Shift, Ctrl or Alt go to Qt's own handling; the keypad flag alone does not count
    // as such a modifier.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Left)
            step = -1;
        else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Right)
            step = 1;
    }
    if (!step || !parentWidget()) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // The group: the radio buttons of the same parent, in the order of its children.
    QList<QRadioButton*> group;
    for (QObject* child : parentWidget()->children()) {
        auto* button = qobject_cast<QRadioButton*>(child);
        // isVisibleTo asks whether the button would show if the parent did, so the group is the
        // same while the parent itself is hidden.
        if (button && button->autoExclusive() && button->isEnabled() && button->isVisibleTo(parentWidget()))
            group << button;
    }
    const qsizetype at = group.indexOf(this);
    // This button is itself missing from the group when it is not auto-exclusive, for one. The key
    // stays accepted although nothing moves.
    if (at < 0 || group.size() < 2)
        return;
    // Adding the size keeps the remainder from going negative: of three buttons, up from 0 gives
    // (0 - 1 + 3) % 3 = 2, and down from 2 gives (2 + 1 + 3) % 3 = 0.
    QRadioButton* next = group[(at + step + group.size()) % group.size()];
    next->setFocus(Qt::TabFocusReason);
    // A click rather than setChecked, so that handlers of clicked run as they do for the mouse.
    next->click();
}

void TCheckBox::paintEvent(QPaintEvent* event)
{
    QCheckBox::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    DrawIndicatorEdge(this, option, false);
}

TLineLabel::TLineLabel(QWidget* parent) : QLabel(parent)
{
    // Plain text keeps markup from being interpreted, and makes the width measured in Fits that of
    // the characters drawn.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

// The tooltip follows the text only through here and through a resize; a bare setText leaves the
// old one standing until then.
void TLineLabel::SetLine(const QString& text)
{
    setText(text);
    UpdateHint();
}

bool TLineLabel::Fits() const
{
    return fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
}

void TLineLabel::UpdateHint()
{
    setToolTip(Fits() ? QString() : text());
}

void TLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    UpdateHint();
}

QString TLineLabel::ShownText() const
{
    return Fits() ? text() : fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TLineLabel::paintEvent(QPaintEvent* event)
{
    if (Fits()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // QLabel would cut the long text off at the edge, so the style draws the shortened one here,
    // with the label's own alignment, palette and enabled state.
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

TValueLabel::TValueLabel(const QString& name, QWidget* parent) : QLabel(parent)
{
    // Before anything asks for this label's interface: Qt keeps the first one it creates for an
    // object.
    InstallAccessibles();
    setTextFormat(Qt::PlainText);
    setAccessibleName(name);
}

void TValueLabel::SetValue(const QString& text)
{
    if (text == this->text())
        return;
    // Kept before setText replaces it, since the change event needs both the old and the new text.
    const QString before = this->text();
    setText(text);
    if (QAccessible::isActive()) {
        // The whole text replaced: AT-SPI's text-changed, a delete and an insert.
        QAccessibleTextUpdateEvent changed(this, 0, before, text);
        QAccessible::updateAccessibility(&changed);
    }
}

TBevel::TBevel(QWidget* parent) : QFrame(parent)
{
    InstallAccessibles();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
}

void SetHint(QWidget* control, const QString& hint)
{
    QString lines = hint;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    control->setToolTip(lines);
}

} // namespace platform
