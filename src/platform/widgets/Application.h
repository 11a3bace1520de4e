#pragma once

#include "platform/process/MessagePump.h"

#include <QPointer>

class QApplication;

namespace platform {

class TForm;

// The windows' application object: the message pump with the hint switch,
// the forms, and the error box that every event handler's exceptions end in.
class TApplication : public TMessagePump {
public:
    explicit TApplication(QApplication& app);
    ~TApplication() override;

    // The one of the running program; null without windows.
    static TApplication* Instance();

    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool on) { showHint_ = on; }

    // Caption the title, stop icon, one OK button, the error's Text().
    void ShowException(const Exception& e) noexcept override;

    // Creates a window hidden and runs its FormCreate; the first becomes the main window.
    template <class T, class... Args> T* CreateForm(Args&&... args)
    {
        T* form = new T(std::forward<Args>(args)...);
        Adopt(form);
        return form;
    }

    TForm* MainForm() const;

    // Shows the main window and runs the message loop until it is closed.
    int Run();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Adopt(TForm* form);

    bool showHint_ = false;
    // A main window that is destroyed (a test's) makes room for the next.
    QPointer<TForm> mainForm_;
};

} // namespace platform
