#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <string>

// Deadlines of the test processes themselves, so that a case that would
// wait forever fails with a message of its own, not at ctest's timeout.

// A modal window that nobody closes (a message box no test expected, a run
// that does not end): past its deadline it fails the case, naming the
// window, and is rejected; one that still stands kGraceMs later (a run that
// ignores Abort) ends the test process, which fails the case all the same.
// Looks once a second, from the event loop.
class ModalDeadline : public QObject {
public:
    static constexpr qint64 kBoxMs = 30000;     // no test leaves a box open this long
    static constexpr qint64 kWindowMs = 150000; // past RunDriver's deadline for a run
    static constexpr qint64 kGraceMs = 10000;

    ModalDeadline();

private:
    struct Seen {
        QPointer<QWidget> window;
        qint64 since;
        bool failed;
    };

    void Look();

    QElapsedTimer clock_;
    QTimer timer_;
    QHash<QWidget*, Seen> seen_;
};

// The last resort, on a thread of its own, for a case that waits where no
// deadline of its own looks (a pass or a wait that never ends, a call that
// blocks): a case still running kCaseDeadlineMs after it began is named on
// stderr, with where the test's main thread waits, and the process ends,
// well before ctest's timeout of 600 s. Started once, by the test main,
// after its mount namespace.
inline constexpr long kCaseDeadlineMs = 240000;
void WatchCaseDeadlines();
