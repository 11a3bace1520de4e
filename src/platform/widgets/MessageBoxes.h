#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class QMessageBox;

namespace platform {

// The whole of a message box's text on any screen: its lines wrap at word
// boundaries, and anywhere inside a word too long for a line (a path); the
// box stays inside the screen's available area, and where the text is too
// long even so it scrolls. The box's own text() keeps the text as it was
// given, and Ctrl+C copies it so.
void FitToScreen(QMessageBox& box);

// The text of a fitted box, as it is drawn.
class TMessageText : public QLabel {
public:
    static constexpr const char* kObjectName = "corvane_message_text";

    TMessageText(const QString& text, QWidget* parent);

    // No wider than this, however long a line.
    void SetMaximumLineWidth(int width);
    // The longest line's width, or the maximum where that is less.
    int PreferredWidth() const;
    // The lines as they are laid out at the label's width.
    QStringList ShownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int NaturalWidth() const;

    QString lines_; // the text with its line breaks as Qt's line separators
    int maximumLineWidth_ = QWIDGETSIZE_MAX;
};

} // namespace platform
