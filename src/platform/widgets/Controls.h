#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

namespace platform {

// A push button whose keyboard focus shows as a dotted frame inside it, apart
// from the outline that marks the default button (in many styles the two
// look alike).
class TButton : public QPushButton {
public:
    TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A radio button as the class library has it: a click anywhere in its box
// selects it, and the arrow keys move the selection through the radio
// buttons of its window, wrapping at either end.
class TRadioButton : public QRadioButton {
public:
    TRadioButton(const QString& caption, QWidget* parent) : QRadioButton(caption, parent) {}

    // A caption shown as it is ("&" included) and, where it is too long for
    // the box, shortened in the middle with "…". text() and the accessible
    // name keep the whole of it.
    void SetLiteralCaption(const QString& caption);
    // The caption as it is drawn, "&" as accelerator.
    QString ShownCaption() const;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString literal_;
};

// A check box whose whole box takes the click.
class TCheckBox : public QCheckBox {
public:
    TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent* event) override;
};

// A one-line label that shortens its text in the middle with "…" where it
// is too long for its box; the tooltip then gives the whole text, and so do
// text() and the accessible name.
class TLineLabel : public QLabel {
public:
    explicit TLineLabel(QWidget* parent);
    void SetLine(const QString& text);
    // The text as it is drawn.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Fits() const;
    void UpdateHint();
};

// A label that shows a value, such as a table cell. For screen readers its
// name says what the value is, and the text it shows is its accessible text
// (and value), which they read as a label's.
class TValueLabel : public QLabel {
public:
    TValueLabel(const QString& name, QWidget* parent);
    // As setText; a new text is told to screen readers as a change of the
    // label's text. The same text again changes nothing and tells nothing.
    void SetValue(const QString& text);
};

// A divider line with a lowered bevel; screen readers meet it as a separator.
class TBevel : public QFrame {
public:
    explicit TBevel(QWidget* parent);
};

// A tooltip text; "\r\n" starts a new line.
void SetHint(QWidget* control, const QString& hint);

} // namespace platform
