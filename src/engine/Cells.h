#pragma once

#include <array>
#include <cstddef>

namespace engine {

// The eight result cells: the cached column's four rows, then the
// non-cached column's, each in pass order.
enum class Cell {
    CachedSequentialWrite,
    CachedSequentialRead,
    CachedRandomWrite,
    CachedRandomRead,
    DirectSequentialWrite,
    DirectSequentialRead,
    DirectRandomWrite,
    DirectRandomRead,
};
inline constexpr int kRowCount = 4;
inline constexpr int kColumnCount = 2;
inline constexpr int kCellCount = kRowCount * kColumnCount;

constexpr int RowOf(Cell cell)
{
    return int(cell) % kRowCount;
}
constexpr int ColumnOf(Cell cell)
{
    return int(cell) / kRowCount;
}
constexpr Cell CellAt(int column, int row)
{
    return Cell(column * kRowCount + row);
}

// The table's names, for every renderer: the caption people read and the
// key a record's reader matches on (keys may be added, never changed).
struct TableName {
    const char* caption;
    const char* key;
};
inline constexpr std::array<TableName, kRowCount> kRows{{
    {"Sequential Write", "sequential_write"},
    {"Sequential Read", "sequential_read"},
    {"Random Write", "random_write"},
    {"Random Read", "random_read"},
}};
inline constexpr std::array<TableName, kColumnCount> kColumns{{
    {"Cached", "cached"},
    {"Non-Cached", "non_cached"},
}};

// A cell named by its row and column, "Sequential Write, Cached", as screen
// readers, the terminal's progress line and the summary of repeated runs
// name it. Made before main(): safe to call inside a pass.
const char* CellName(Cell cell);
// The same by the keys, "cached.sequential_write", as the summary of
// repeated runs, comparisons and CSV columns name it.
const char* CellKey(Cell cell);

} // namespace engine
