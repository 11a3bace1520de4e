// The entry of libcorvane-print.so. Its references to the layers below the
// printout (the message pump, the helper threads, files, the result texts)
// are resolved from the program that loads it, which exports them: there is
// one copy of their state.

#include "output/Printout.h"
#include "output/ResultsPrintout.h"

#include "platform/print/Printer.h"

namespace {

class ResultsPrintout final : public output::Printout {
public:
    bool ChoosePrinter(QWidget* parent) override { return dialog_.Execute(parent); }
    void Print(const engine::RunResult& result, const QString& versionLine, const QString& noticeLine) override
    {
        output::PrintResults(platform::Printer(), result, versionLine, noticeLine);
    }
    QString Destination() const override { return platform::Printer().Destination(); }

private:
    platform::TPrintDialog dialog_;
};

} // namespace

extern "C" [[gnu::visibility("default")]] output::Printout* corvane_printout()
{
    static ResultsPrintout printout;
    return &printout;
}
