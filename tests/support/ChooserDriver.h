#pragma once

#include <QObject>

#include <deque>
#include <functional>

class QFileDialog;
class QString;

// Plays the user of the system's own file chooser: each time a file dialog
// is shown, the next step gets it, from inside the dialog's loop. A step
// that leaves the dialog open, or a showing with no step left, fails the
// test and cancels the dialog instead of hanging the test.
class ChooserDriver : public QObject {
public:
    using Step = std::function<void(QFileDialog&)>;
    explicit ChooserDriver(std::deque<Step> steps);
    ~ChooserDriver() override;
    ChooserDriver(const ChooserDriver&) = delete;
    ChooserDriver& operator=(const ChooserDriver&) = delete;

    // Every step has been taken.
    bool Done() const { return steps_.empty(); }

    // Types a name into the dialog's name field and accepts it.
    static void Type(QFileDialog& dialog, const QString& name);
    // Accepts as the OK button would, with the dialog's own checks.
    static void Accept(QFileDialog& dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::deque<Step> steps_;
};
