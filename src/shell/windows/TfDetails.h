#pragma once

#include "engine/RunResult.h"
#include "output/Picture.h"
#include "output/ResultsChart.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace shell {

// The charts of the run's passes, drawn to the widget's size in the
// desktop's colours.
class TDetailsChart : public QWidget {
public:
    TDetailsChart(const engine::RunResult& result, double scale, QWidget* parent);

    // The picture as the widget shows it now.
    const output::Picture& Shown();
    // Drawn anew from the result at the next paint.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const engine::RunResult& result_;
    const double scale_;
    std::optional<output::Picture> picture_;
};

// The Details window: over the results window, the picture of every pass
// that ran (throughput over time, the latency of its transfers) and a table
// of each pass's figures, for those who would rather read them.
class TfDetails : public platform::TForm {
public:
    TfDetails(const engine::RunResult& result, QWidget* owner);

    QLabel* Label1;        // the table's caption
    TDetailsChart* Chart1; // the charts
    QTableWidget* Table1;  // a row per pass
    QPushButton* Button1;  // Close
    QPushButton* Button2;  // Save picture
    QSplitter* Splitter1;  // between the charts and the table
    platform::TSaveDialog SaveDialog1;

    // The table's column names as screen readers have them.
    static QString ColumnName(int column);

    // Shows the result as it is now.
    void Refresh();

    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const engine::RunResult& result_;
};

} // namespace shell
