#include "Cells.h"

#include <string>

namespace engine {
namespace {

std::array<std::string, kCellCount> MakeCellNames()
{
    std::array<std::string, kCellCount> names;
    for (int cell = 0; cell < kCellCount; ++cell)
        names[std::size_t(cell)] = std::string(kRows[std::size_t(RowOf(Cell(cell)))].caption) + ", " +
                                   kColumns[std::size_t(ColumnOf(Cell(cell)))].caption;
    return names;
}

std::array<std::string, kCellCount> MakeCellKeys()
{
    std::array<std::string, kCellCount> keys;
    for (int cell = 0; cell < kCellCount; ++cell)
        keys[std::size_t(cell)] = std::string(kColumns[std::size_t(ColumnOf(Cell(cell)))].key) + '.' +
                                  kRows[std::size_t(RowOf(Cell(cell)))].key;
    return keys;
}

const std::array<std::string, kCellCount> cellNames = MakeCellNames();
const std::array<std::string, kCellCount> cellKeys = MakeCellKeys();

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
