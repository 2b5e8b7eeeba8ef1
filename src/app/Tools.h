// Helpers of the window that work on its list.
#pragma once

class QString;
class QTableView;

namespace vellum {

// Removes every selected row of the list and, in step, its record of AllFiles; the list's model is
// the rows in collection order, or a proxy (sorted, filtered) over them.
void DeleteSelectedRows(QTableView& list);

// The selected rows in list order as tab-separated lines under the header row; empty when no row
// is selected. Tabs and line breaks inside a cell become blanks so each row stays one line.
QString SelectedRowsAsText(const QTableView& list);

}  // namespace vellum
