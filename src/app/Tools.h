// Helpers of the window that work on its list.
#pragma once

#include <string>

class QString;
class QTableView;

namespace vellum {

// Removes every selected row of the list, and so its record from the listing the list shows; the
// list's model is a FilesTableModel, or a proxy (sorted, filtered) over one.
void DeleteSelectedRows(QTableView& list);

// The document of the list's current row (its Path and File name); empty when there is none.
std::string CurrentRowDocument(const QTableView& list);

// The selected rows in list order as tab-separated lines under the header row; empty when no row
// is selected. Tabs and line breaks inside a cell become blanks so each row stays one line.
QString SelectedRowsAsText(const QTableView& list);

}  // namespace vellum
