#include "row_model.h"

namespace kestrine {

// Placeholder until the comparison rules land: records the sort state only.
bool RowModel::SortByColumn(int column, bool ascending) {
    if (!ValidColumn(column)) return false;
    SetSortState(column, ascending);
    return true;
}

}  // namespace kestrine
