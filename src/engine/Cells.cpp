/*
 * Builds the cells' display names and keys once, during static initialization, and hands out
 * pointers into those constant strings. The pointers stay good until the program's statics are
 * destroyed, and a lookup allocates nothing.
 */
#include "Cells.h"

#include <string>

namespace engine {
namespace {

// A text for each cell, made of its row's and its column's names.
template <class Text> std::array<std::string, kCellCount> ForEachCell(Text text)
{
    std::array<std::string, kCellCount> texts;
    // Cell 5 is row 1 of column 1, giving "Sequential Read, Non-Cached" and the key
    // "non_cached.sequential_read".
    for (int cell = 0; cell < kCellCount; ++cell)
        texts[std::size_t(cell)] =
            text(kRows[std::size_t(RowOf(Cell(cell)))], kColumns[std::size_t(ColumnOf(Cell(cell)))]);
    return texts;
}

const std::array<std::string, kCellCount> cellNames = ForEachCell(
    [](const TableName& row, const TableName& column) { return std::string(row.caption) + ", " + column.caption; });
const std::array<std::string, kCellCount> cellKeys =
    ForEachCell([](const TableName& row, const TableName& column) { return std::string(column.key) + '.' + row.key; });

} // namespace

const char* CellName(Cell cell)
{
    return cellNames[std::size_t(cell)].c_str();
}

const char* CellKey(Cell cell)
{
    return cellKeys[std::size_t(cell)].c_str();
}

} // namespace engine
