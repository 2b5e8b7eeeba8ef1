// The windows of the answers about a whole project: each a table of its own, savable in every
// format, opened from the Tools menu.
#pragma once

#include <QWidget>
#include <string>

#include "app/AnswerRun.h"
#include "records/Table.h"

class QTableView;
class QTableWidget;

namespace vellum {

class Dialogs;

class TableWindow : public QWidget {
  Q_OBJECT

 public:
  TableWindow(const QString& title, ReportTable table, Dialogs& dialogs, QWidget* parent);

  QTableWidget* Table() const { return view_; }
  const ReportTable& Rows() const { return table_; }
  // Asks for a file and writes the table there: its ending (.xls, .vlm, .csv, .json, .jsonl)
  // decides the format, else the filter picked. False after a cancel or a failure (shown).
  bool Save();

 private:
  ReportTable table_;
  Dialogs& dialogs_;
  QTableWidget* view_ = nullptr;
  std::string lastFolder_;
};

// Tools -> Audit Project... and Release Census...: a folder picker, then the table in a window of
// its own; null when no folder was chosen or it could not be listed (shown).
// run runs the walk (the window's: off its thread, with progress and Stop).
TableWindow* ShowProjectAudit(QWidget* parent, Dialogs& dialogs, const AnswerRunner& run = RunHere);
TableWindow* ShowReleaseCensus(QWidget* parent, Dialogs& dialogs,
                               const AnswerRunner& run = RunHere);

// Tools -> Bill of Materials..., once an assembly was chosen: its parts-only bill of materials,
// Item and Quantity first, in a window of its own; null when it could not be read (shown).
TableWindow* ShowBillOfMaterials(QWidget* parent, Dialogs& dialogs, const std::string& assembly,
                                 const AnswerRunner& run = RunHere);

}  // namespace vellum
