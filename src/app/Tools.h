// Helpers of the window that work on its list.
#pragma once

class QTableView;

namespace vellum {

// Removes every selected row of the list and, in step, the record at the same position of
// AllFiles, so row n keeps showing record n.
void DeleteSelectedRows(QTableView& list);

}  // namespace vellum
