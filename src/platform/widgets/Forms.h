#pragma once

#include "platform/widgets/Controls.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <Qt>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QFrame;
class QKeyEvent;

namespace platform {

class TApplication;

enum ModalResults { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TCursor { crDefault, crHourGlass };

// Base of the program's windows: a fixed border with a close box only,
// centred, captioned, in the window font. Controls are placed at design
// pixels (120 dpi, window font text 16 pixels high) and the whole window is
// scaled by the measured text height / 16. A window with an owner is a
// dialog over it (transient for it); one without is a normal top-level
// window, which task bars list.
class TForm : public QDialog {
public:
    explicit TForm(QWidget* owner = nullptr);

    // Shows the window modally; FormActivate runs once it has appeared.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    // A non-zero result ends the modal showing.
    void SetModalResult(int result);
    // As the close box: asks CloseQuery first.
    void Close() { close(); }

    // Design pixels to screen pixels: v * TextHeight() / 16, rounded.
    int Scaled(int designPixels) const;
    int TextHeight() const { return textHeight_; }
    // The design's 13 pixels at 120 dpi, scaled to the screen's dpi, but
    // never smaller than the desktop's own text (the application font).
    static QFont WindowFont();
    // A control's own font, given in design pixels.
    QFont DesignFont(const QString& family, int designPixels, bool bold = false, bool underline = false) const;

    void SetClientSize(int width, int height);
    void Place(QWidget* control, int x, int y, int width, int height) const;

    // Controls as the layout tables describe them, already placed.
    QLabel* AddLabel(const QString& caption, int x, int y, int width, int height,
                     Qt::Alignment alignment = Qt::AlignLeft);
    TLineLabel* AddLineLabel(const QString& caption, int x, int y, int width, int height,
                             Qt::Alignment alignment = Qt::AlignLeft);
    // `name` is what screen readers call the value, e.g. its row and column.
    TValueLabel* AddValueLabel(const QString& name, const QString& value, int x, int y, int width, int height,
                               Qt::Alignment alignment = Qt::AlignLeft);
    QPushButton* AddButton(const QString& caption, int x, int y, int width, int height, const QString& hint = {});
    QFrame* AddBevel(int x, int y, int width, int height);
    // At least as high as the style's indicator and the text need, centred
    // on the design box, so that neither is cut.
    TRadioButton* AddRadioButton(const QString& caption, int x, int y, int width, int height);
    TCheckBox* AddCheckBox(const QString& caption, int x, int y, int width, int height);

    // Return and Enter click the default button wherever the focus is in the
    // window (a focused push button is the default while it has the focus,
    // as its outline shows), and close an open drop-down list instead; Esc
    // clicks the cancel button.
    void SetDefaultButton(QPushButton* button);
    void SetCancelButton(QPushButton* button);

    // The order in which screen readers meet the window's children: the
    // layout as it reads, whatever the order they were made in. Every child
    // belongs in the list.
    void SetReadingOrder(std::initializer_list<QWidget*> children);

    // The hourglass shows over the window; its buttons keep the normal pointer.
    void SetCursor(TCursor cursor);

protected:
    friend class TApplication;
    virtual void FormCreate() {}
    virtual void FormActivate() {}
    // False refuses a close request (close box, Close()).
    virtual bool CloseQuery() { return true; }

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    // The default button's keys, wherever they are sent in the window; true
    // when the event is used up. Some platform themes (GTK's) let a focused
    // drop-down list, radio button or check box take Return for itself.
    bool DefaultButtonKey(QWidget* receiver, QKeyEvent* event);
    void PlaceIndicatorControl(QAbstractButton* control, int x, int y, int width, int height) const;

    int textHeight_;
    int modalResult_ = mrNone;
    bool activationDue_ = false;
    unsigned showings_ = 0;
    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

// Runs `work` from the event loop once `window` has painted for the first
// time: what the window does not need to appear waits until it has.
void AfterFirstPaint(QWidget& window, std::function<void()> work);

} // namespace platform
