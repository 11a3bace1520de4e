/*
 * Shows one run's result both as a chart picture and as a table of text, with a splitter between
 * them. The window and its chart widget each keep a reference to the caller's result, not a copy,
 * so that object must outlive both. The window's Refresh rereads the result, fills the table and
 * has the chart rebuild its picture. Painting and saving share that one cached picture, which is
 * made on demand for the widget's current size and palette and dropped when either changes.
 */
#include "shell/windows/TfDetails.h"

#include "engine/Product.h"
#include "engine/ResultTexts.h"
#include "output/PicturePainter.h"
#include "output/SvgPicture.h"
#include "platform/widgets/Application.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace shell {
namespace {

struct TableColumn {
    const char* header;
    const char* name; // what a screen reader calls it
};
// TableValue depends on this order: the two rates first, then the six latencies as its array lists
// them. A column moved or added here needs the same change there.
constexpr std::array<TableColumn, 8> kTableColumns{{
    {"MB/s", "MB/s"},
    {"IOPS", "IOPS"},
    {"Min", "latency min"},
    {"Mean", "latency mean"},
    {"p50", "latency p50"},
    {"p90", "latency p90"},
    {"p99", "latency p99"},
    {"Max", "latency max"},
}};

constexpr double kMegabyte = 1048576; // as the cells' kilobytes are of 1024 bytes

// A column's value for a pass; the cell's own text ("N/A", "Aborted")
// where the pass has no figure.
QString TableValue(const engine::CellResult& cell, std::size_t column)
{
    if (column == 0) {
        const auto bytes = cell.BytesPerSec();
        return bytes ? QString::number(double(*bytes) / kMegabyte, 'f', 1) : engine::CellText(cell);
    }
    // From 100 up the decimal is dropped: 1234.7 shows as "1235", 56.78 as "56.8".
    if (column == 1) {
        const auto iops = cell.Iops();
        return iops ? QString::number(*iops, 'f', *iops >= 100 ? 0 : 1) : engine::CellText(cell);
    }
    const engine::LatencySummary& l = cell.Latency;
    // The text comes from an empty CellResult, not from this cell, so the latency columns read the
    // same whatever became of the pass.
    if (l.Count == 0)
        return engine::CellText(engine::CellResult{});
    // Column 2 takes times[0], the minimum, and column 7 takes times[5], the maximum; any column
    // beyond 7 would read past the array.
    const std::int64_t times[] = {l.Min, l.Mean, l.P50, l.P90, l.P99, l.Max};
    return output::DurationText(times[column - 2]);
}

output::Rgb RgbOf(const QColor& colour)
{
    // rgb() carries the alpha in its top byte; the mask drops it, so opaque red 0xffff0000 becomes
    // 0xff0000.
    return output::Rgb(colour.rgb() & 0xffffffu);
}

output::Rgb Mix(const QColor& from, const QColor& to, double share)
{
    // A share of 0 gives `from`, 1 gives `to`. The 0.5 rounds, since the cast cuts off: from 255
    // to 0 at 0.14 is 219.3, plus 0.5 is 219.8, hence 219.
    const auto mix = [share](int a, int b) { return int(a + (b - a) * share + 0.5); };
    return RgbOf(QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue())));
}

// The chart on the desktop's text colours and ground; the passes' colours
// chosen for that ground.
output::ChartColours ColoursOf(const QPalette& palette)
{
    const QColor ground = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // Lightness runs from 0 to 255, so the middle decides which set is used. The four colours
    // below are then overwritten from the palette; the rest of the set stays.
    output::ChartColours colours = ground.lightness() < 128 ? output::DarkChartColours() : output::LightChartColours();
    colours.background = RgbOf(ground);
    colours.text = RgbOf(text);
    colours.axis = Mix(ground, text, 0.5);
    colours.grid = Mix(ground, text, 0.14);
    return colours;
}

} // namespace

TDetailsChart::TDetailsChart(const engine::RunResult& result, double scale, QWidget* parent)
    : QWidget(parent), result_(result), scale_(scale)
{
    setAccessibleName(QStringLiteral("Throughput over time and latency of each pass"));
    // Below this the charts' texts would run into each other.
    setMinimumSize(int(520 * scale), int(480 * scale));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

const output::Picture& TDetailsChart::Shown()
{
    // The reference returned holds only until the picture is next dropped, by a Refresh, a resize
    // or a palette or style change, so callers should not store it.
    if (!picture_)
        picture_ = output::ResultsChart(result_, width(), height(), ColoursOf(palette()), scale_);
    return *picture_;
}

void TDetailsChart::Refresh()
{
    // The reset must come first, or Shown would hand back the old picture and its old description.
    // The new picture is built at once because the description is read from it.
    picture_.reset();
    setAccessibleDescription(Shown().description);
    update();
}

void TDetailsChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    output::PaintPicture(painter, Shown());
}

void TDetailsChart::resizeEvent(QResizeEvent* event)
{
    // Only dropped, not rebuilt: several resizes before the next paint cost a single new chart.
    picture_.reset();
    QWidget::resizeEvent(event);
}

void TDetailsChart::changeEvent(QEvent* event)
{
    // The colours are fixed into the picture when it is made, so it cannot outlast them. The base
    // handler then schedules the repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        picture_.reset();
    QWidget::changeEvent(event);
}

TfDetails::TfDetails(const engine::RunResult& result, QWidget* owner) : TForm(owner), result_(result)
{
    // Unlike the other windows, one to be given room: it grows and maximises.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // The charts' texts never below 11 pixels, however small the window font.
    const double chartScale = std::max(1.0, TextHeight() / 16.0);
    // A text height of 24 gives a scale of 1.5 and 1410 by 1350; one of 12 stays at scale 1 and
    // 940 by 900. showEvent shrinks this where the screen is smaller.
    resize(int(940 * chartScale), int(900 * chartScale));

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setChildrenCollapsible(false);
    // Being made with the splitter as parent adds each pane in turn: the charts are index 0, the
    // figures index 1. The stretch factors and showEvent count on that.
    Chart1 = new TDetailsChart(result, chartScale, Splitter1);
    auto* figures = new QWidget(Splitter1);
    Label1 = new QLabel(QStringLiteral("Each pass's throughput, its transfers a second, and the time one "
                                       "transfer took:"),
                        figures);
    Label1->setTextFormat(Qt::PlainText);
    Table1 = new QTableWidget(engine::kCellCount, int(kTableColumns.size()), figures);
    Label1->setBuddy(Table1);
    Table1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the buttons; the arrow keys move in it.
    Table1->setTabKeyNavigation(false);
    Table1->setWordWrap(false);
    Table1->setCornerButtonEnabled(false);
    Table1->setAccessibleName(QStringLiteral("Figures of each pass"));
    QStringList headers, rows;
    for (const TableColumn& column : kTableColumns)
        headers << QString::fromLatin1(column.header);
    for (int cell = 0; cell < engine::kCellCount; ++cell)
        rows << QString::fromLatin1(engine::CellName(engine::Cell(cell)));
    Table1->setHorizontalHeaderLabels(headers);
    Table1->setVerticalHeaderLabels(rows);
    // The columns share the table's width, which is why the horizontal scroll bar can be switched
    // off below.
    Table1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Table1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table1->verticalHeader()->setDefaultSectionSize(Table1->fontMetrics().height() + Scaled(6));
    Table1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the table's size hint follow its rows; showEvent reads it through the pane to decide
    // the pane's height.
    Table1->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    Table1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // On a small screen the table scrolls and the charts keep their room.
    Table1->setMinimumHeight(Table1->horizontalHeader()->sizeHint().height() +
                             3 * Table1->verticalHeader()->defaultSectionSize());
    auto* figuresLayout = new QVBoxLayout(figures);
    figuresLayout->setContentsMargins(0, Scaled(6), 0, 0);
    figuresLayout->addWidget(Label1);
    figuresLayout->addWidget(Table1);
    // Extra height goes to the charts when the window grows.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);

    Button2 = AddButton(QStringLiteral("Save &picture..."), 0, 0, 113, 33,
                        QStringLiteral("Save the charts as a PNG or SVG picture."));
    Button1 = AddButton(QStringLiteral("Close"), 0, 0, 113, 33, QStringLiteral("Closes this window."));
    // The row layout places the buttons, hence the zero positions above; fixing the size keeps the
    // layout from changing it.
    for (QPushButton* button : {Button2, Button1})
        button->setFixedSize(button->size());
    SetDefaultButton(Button1);
    SetCancelButton(Button1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addSpacing(Scaled(8));
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Scaled(12), Scaled(12), Scaled(12), Scaled(12));
    layout->setSpacing(Scaled(10));
    layout->addWidget(Splitter1, 1);
    layout->addLayout(buttons);
    setTabOrder(Table1, Button2);
    setTabOrder(Button2, Button1);

    SaveDialog1.Title = QString::fromLatin1(engine::kTitle) + QStringLiteral(" - Save Picture");
    // Button2Click takes filter 2 for SVG, counting from 1, so this order must stay.
    SaveDialog1.Filter = QStringLiteral("PNG Picture|*.png|SVG Picture|*.svg");
    SaveDialog1.DefaultExt = QStringLiteral("png");

    connect(Button1, &QPushButton::clicked, this, platform::Guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, platform::Guarded([this] { Button2Click(); }));
    // Comes last because it writes to both the table and the chart.
    Refresh();
}

// The column must be from 0 to 7; it is not checked.
QString TfDetails::ColumnName(int column)
{
    return QString::fromLatin1(kTableColumns[std::size_t(column)].name);
}

void TfDetails::Refresh()
{
    for (int cell = 0; cell < engine::kCellCount; ++cell) {
        const engine::CellResult& result = result_.Cells[std::size_t(cell)];
        const QString passName = QString::fromLatin1(engine::CellName(engine::Cell(cell)));
        for (std::size_t column = 0; column < kTableColumns.size(); ++column) {
            const QString value = TableValue(result, column);
            auto* item = new QTableWidgetItem(value);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Screen readers name the cell by its pass and column, then its value.
            item->setData(Qt::AccessibleTextRole,
                          QStringLiteral("%1, %2: %3").arg(passName, ColumnName(int(column)), value));
            if (column < 2 && !result.HasFigure())
                item->setToolTip(engine::WhyNoFigure(result.Reason));
            // The table takes ownership of the item and deletes the one it replaces, so Refresh
            // can run repeatedly, and no old tooltip lingers.
            Table1->setItem(cell, int(column), item);
        }
    }
    Table1->setCurrentCell(0, 0);
    Chart1->Refresh();
}

void TfDetails::showEvent(QShowEvent* event)
{
    // Never larger than the screen it opens on.
    if (const QScreen* screen = this->screen()) {
        // With 1280 by 800 available the limit is 1152 by 720, so a window of 940 by 900 opens at
        // 940 by 720. The window is never enlarged, and its own minimum wins over the limit.
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        resize(std::min(width(), std::max(room.width(), minimumWidth())),
               std::min(height(), std::max(room.height(), minimumHeight())));
    }
    TForm::showEvent(event);
    // The whole table where the window has room for it beside the charts.
    const int room = Splitter1->height() - Splitter1->handleWidth();
    // The charts' minimum comes first. With a minimum of 480 and a hint of 260, a room of 900
    // gives the figures 260, but a room of 700 leaves them 220.
    const int figures = std::min(Splitter1->widget(1)->sizeHint().height(), room - Chart1->minimumHeight());
    Splitter1->setSizes({room - figures, figures});
    // A spontaneous show comes from the window system, as on restoring a minimised window; the
    // focus then stays where the user left it.
    if (!event->spontaneous())
        Table1->setFocus();
}

void TfDetails::Button1Click()
{
    SetModalResult(platform::mrOk);
}

// Save picture: the charts as the window shows them, of the kind the name's
// extension asks for, else of the type chosen in the chooser.
void TfDetails::Button2Click()
{
    if (!SaveDialog1.Execute(this))
        return;
    output::PictureKind kind = output::PictureKindOf(SaveDialog1.FileName);
    // A name ending in a known extension overrides the filter; otherwise anything but filter 2
    // gives PNG.
    if (kind == output::PictureKind::Unknown)
        kind = SaveDialog1.FilterIndex == 2 ? output::PictureKind::Svg : output::PictureKind::Png;
    // Fetched after the chooser has closed, so a resize or palette change made meanwhile is
    // included.
    const output::Picture& picture = Chart1->Shown();
    output::SavePicture(kind == output::PictureKind::Svg ? output::SvgOf(picture)
                                                         : output::PngOf(picture, Chart1->devicePixelRatioF()),
                        SaveDialog1.FileName);
    // Not reached if SavePicture throws.
    platform::MessageDlg(platform::MsgKind::Information,
                         QStringLiteral("The picture has been written to the file\r\n\r\n") + SaveDialog1.FileName);
}

} // namespace shell
