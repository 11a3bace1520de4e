#pragma once

#include "platform/widgets/Forms.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QScreen;

namespace shell {

// The information window: a fixed page of explanations.
class TfExplain : public platform::TForm {
public:
    explicit TfExplain(QWidget* parent = nullptr);

    QLabel* Label1; // left heading
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6; // right heading
    QLabel* Label9;
    QLabel* Label10;
    QFrame* Panel2;
    QPushButton* Button1; // Close
    QLabel* Label13;
    QLabel* Label15;
    // The page above the divider: it scrolls where the screen is too small
    // for the whole window, which keeps the divider and Close in view.
    QScrollArea* ScrollBox1;

    void Button1Click();

protected:
    void FormActivate() override;
    void showEvent(QShowEvent* event) override;

private:
    void FitTo(const QScreen* screen);
};

} // namespace shell
