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

const std::array<std::string, kCellCount> cellNames = MakeCellNames();

} // namespace

const char* CellName(Cell cell)
{
    return cellNames[std::size_t(cell)].c_str();
}

} // namespace engine
