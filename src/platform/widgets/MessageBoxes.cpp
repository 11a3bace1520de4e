/*
 * Swaps the text label of a QMessageBox for a label that wraps its own text, inside an area that
 * scrolls when the text is too high. FitToScreen works out the largest width and height from the
 * screen, gives the width to TMessageText and the height to MessageArea, and puts the area in the
 * old label's grid cell. Measuring and painting both go through LaidOut, which lays the text out
 * anew at each call, so the sizes reported to the layout match the lines drawn.
 */
#include "platform/widgets/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {
namespace {

// Lays the text out at the width; a width of QWIDGETSIZE_MAX breaks only
// at its line breaks.
std::unique_ptr<QTextLayout> LaidOut(const QString& lines, const QFont& font, int width)
{
    auto layout = std::make_unique<QTextLayout>(lines, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up. Each line needs its width
    // before its height is read, as the width decides what fits on it.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        // Margins taken off a narrow width can leave zero or less; the text then wraps at one
        // pixel.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

int Height(const QTextLayout& layout)
{
    return int(std::ceil(layout.boundingRect().height()));
}

// The text in a frameless area that scrolls only when the text is higher
// than the screen allows.
class MessageArea : public QScrollArea {
public:
    // Set the text's maximum line width before this: the focus policy is decided here once, from
    // the preferred width.
    MessageArea(TMessageText* text, int maximumHeight, QWidget* parent)
        : QScrollArea(parent), text_(text), maximumHeight_(maximumHeight)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(text);
        // The arrow keys scroll it, where there is anything to scroll.
        setFocusPolicy(Scrolls(text->PreferredWidth()) ? Qt::StrongFocus : Qt::NoFocus);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        viewport()->setAutoFillBackground(false);
        // Has to follow setWidget, which turns the background filling on.
        text->setAutoFillBackground(false);
    }

    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override
    {
        const int width = text_->PreferredWidth();
        // Room for the scroll bar is added only when it will show. With a maximum height of 700, a
        // text 400 wide and 900 high asks for 400 plus the bar by 700; one 500 high asks for 400
        // by 500.
        return {width + Scrolls(width) * verticalScrollBar()->sizeHint().width(), heightForWidth(width)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return std::min(text_->heightForWidth(width), maximumHeight_); }

private:
    int Scrolls(int width) const { return text_->heightForWidth(width) > maximumHeight_ ? 1 : 0; }

    TMessageText* text_;
    int maximumHeight_;
};

} // namespace

TMessageText::TMessageText(const QString& text, QWidget* parent) : QLabel(parent)
{
    setObjectName(QLatin1String(kObjectName));
    setTextFormat(Qt::PlainText);
    // For screen readers, which read the label's text.
    setText(text);
    lines_ = text;
    // The pair goes first: replaced singly, its two characters would make two line breaks.
    // QTextLayout breaks at the separator, not at a newline character.
    lines_.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    lines_.replace(QLatin1Char('\n'), QChar::LineSeparator);
    lines_.replace(QLatin1Char('\r'), QChar::LineSeparator);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TMessageText::SetMaximumLineWidth(int width)
{
    maximumLineWidth_ = std::max(1, width);
    updateGeometry();
}

int TMessageText::NaturalWidth() const
{
    const auto layout = LaidOut(lines_, font(), QWIDGETSIZE_MAX);
    qreal widest = 0;
    for (int i = 0; i < layout->lineCount(); ++i)
        widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
    // Rounded up, as a lost fraction of a pixel could wrap the last word of the longest line.
    return int(std::ceil(widest));
}

int TMessageText::PreferredWidth() const
{
    const QMargins margins = contentsMargins();
    // The maximum limits the text alone; the margins come on top, and heightForWidth takes them
    // off again.
    return std::min(NaturalWidth(), maximumLineWidth_) + margins.left() + margins.right();
}

QSize TMessageText::sizeHint() const
{
    return {PreferredWidth(), heightForWidth(PreferredWidth())};
}

QSize TMessageText::minimumSizeHint() const
{
    // Any width will do: the text wraps to it.
    return {fontMetrics().averageCharWidth(), fontMetrics().height()};
}

int TMessageText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return Height(*LaidOut(lines_, font(), width - margins.left() - margins.right())) + margins.top() +
           margins.bottom();
}

QStringList TMessageText::ShownLines() const
{
    const auto layout = LaidOut(lines_, font(), contentsRect().width());
    QStringList shown;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The line's start and length are positions in lines_, and may take in the separator that
        // ended it. An empty line gives an empty string.
        QString part = lines_.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        shown << part;
    }
    return shown;
}

void TMessageText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    LaidOut(lines_, font(), contentsRect().width())->draw(&painter, contentsRect().topLeft());
}

// Call once the text, icon and buttons are set, as they are read and measured here. A box without
// the expected label or grid is left as it was.
void FitToScreen(QMessageBox& box)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!label || !grid || grid->indexOf(label) < 0)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);

    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    const QFontMetrics metrics(box.font());
    // A line of some eighty characters reads best, and what the box has
    // beside the text (icon, margins, buttons, a title bar) must fit too.
    auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    const int beside = (icon ? icon->sizeHint().width() : 0) + 6 * metrics.averageCharWidth();
    // With characters 8 wide, text 16 high and an icon of 48, beside is 96. A screen 1920 wide
    // leaves 1760, cut to 640; one 480 wide leaves 320, which is kept.
    const int widest = std::clamp(area.width() - beside - 4 * metrics.height(), 10 * metrics.averageCharWidth(),
                                  80 * metrics.averageCharWidth());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    const int below = (buttons ? buttons->sizeHint().height() : 2 * metrics.height()) + 6 * metrics.height();

    auto* text = new TMessageText(box.text(), &box);
    text->SetMaximumLineWidth(widest);
    // At least one text line high, even where the screen leaves less.
    auto* shown = new MessageArea(text, std::max(metrics.height(), area.height() - below), &box);
    // Qt's own label stays, hidden, for the box's text().
    label->hide();
    // The old label keeps its place in the same cell; hidden, it takes no room in the layout.
    grid->addWidget(shown, row, column, rows, columns);

    // The whole text to the clipboard, a path to paste where it is needed;
    // Qt's box does it only on Windows.
    auto* copy = new QAction(&box);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    // Reads the text when triggered, with its own line breaks and without those made by wrapping.
    QObject::connect(copy, &QAction::triggered, &box, [&box] { QApplication::clipboard()->setText(box.text()); });
    box.addAction(copy);
}

} // namespace platform
