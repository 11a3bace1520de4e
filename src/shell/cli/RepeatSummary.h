#pragma once

#include "shell/cli/RunRecord.h"

#include "engine/RunResult.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace shell {

// The figures of a --repeat's completed runs, cell by cell.
class RepeatSummary {
public:
    void Add(const RunRecord& record, const engine::RunResult& result);
    // {"schema_version": 1, "host": ..., "summary": {...}} on one line: who
    // ran it as the first run's record says, on the runs' settings.
    QByteArray JsonLine(const RunRecord& first) const;
    // The same object, written into `json`.
    void Write(JsonWriter& json, const RunRecord& first) const;
    // Median, min, max and CV per cell in kb/sec, in CR LF lines as the reports.
    QByteArray Table() const;

private:
    engine::RunResult settings_; // the last run's: its settings and engine
    int runs_ = 0;
    int completed_ = 0;
    std::array<std::vector<std::int64_t>, engine::kCellCount> figures_;
};

} // namespace shell
