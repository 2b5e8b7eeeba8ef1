// The windows of the answers about a whole project.
#include "app/ProjectViews.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/Answers.h"
#include "core/CaseFold.h"
#include "core/Dialogs.h"
#include "core/Error.h"
#include "core/Text.h"
#include "listing/Audit.h"
#include "records/Files.h"
#include "reports/Formats.h"
#include "reports/ReportColumns.h"

namespace vellum {
namespace {

// The ending decides among the formats offered here, else the filter picked, else vlm.
const ReportFormat& FormatOf(const std::string& name, int filterIndex) {
  // Formats are compared by address, so both lookups must hand out the same objects. An ending
  // known to the program but not offered for tables matches nothing here and falls through to the
  // filter.
  const ReportFormat* named = FormatOfFileName(name);
  for (const ReportFormat* offered : SaveFormats(SaveDialog::Table)) {
    if (offered == named) return *named;
  }
  // Null when no format goes with the index, which leaves the fallback to decide.
  const ReportFormat* picked = SaveFormat(SaveDialog::Table, filterIndex);
  return picked ? *picked : VellumFormat();
}

// Both kinds of cell are read as UTF-8, and a cell that holds neither text nor a number shows
// blank.
QString CellText(const ReportCell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return QString::fromStdString(*text);
  if (const auto* number = std::get_if<double>(&cell)) {
    return QString::fromStdString(NumberText(*number));
  }
  return {};
}

// Runs answer through run; its problem, if any, is shown and gives no window. The answer works
// on what it is given alone, so the run may go on off the window's thread.
template <typename Answer>
TableWindow* Answering(QWidget* parent, Dialogs& dialogs, const AnswerRunner& run,
                       const QString& title, const std::string& folder, const Answer& answer) {
  // These three live outside the run because the lambda fills them by reference. They are read as
  // soon as run returns, so a runner must not return while the answer is still working.
  std::optional<std::string> problem;
  ReportTable table;
  // Stays null when the runner throws before it calls the lambda. The flag is read again after the
  // run, so it has to outlive the hooks it came from.
  const StopFlag* stop = nullptr;
  try {
    run([&](RunHooks& hooks) {
      stop = hooks.Stop();
      table = answer(hooks, problem);
    });
  } catch (const std::exception& e) {
    // An exception that run lets out ends up on the same path as a problem the answer reports
    // itself.
    problem = e.what();
  }
  // A problem outweighs the table: the answers below fill both, and whatever rows came with a
  // problem are dropped.
  if (problem) {
    // Problems are kept in UTF-8 while the dialogs take text in the locale's encoding.
    dialogs.ShowMessage(Utf8ToLocale(*problem), MessageIcon::Exclamation);
    return nullptr;
  }
  // A stopped answer shows what it found, and says so.
  const bool stopped = stop && *stop;
  // The caller gets a plain pointer it does not own: the window belongs to parent and deletes
  // itself when closed.
  auto* window = new TableWindow(title + " - " + QString::fromLocal8Bit(folder.c_str()) +
                                     (stopped ? " (stopped)" : ""),
                                 std::move(table), dialogs, parent);
  window->show();
  return window;
}

// The folder arrives in the locale's encoding and is turned into UTF-8 to match the rest of the
// message; Answering converts the whole message back before showing it.
std::optional<std::string> FolderProblem(const std::string& folder, const ProjectResult& result) {
  if (!result.folderProblem) return std::nullopt;
  return "Cannot list the folder \"" + LocaleToUtf8(folder) + "\": " + *result.folderProblem;
}

}  // namespace

// The table is kept beside the widget because Save writes from table_, not from the cell texts on
// screen. The dialogs are held by reference and must outlive the window.
TableWindow::TableWindow(const QString& title, ReportTable table, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), table_(std::move(table)), dialogs_(dialogs) {
  // Closing destroys the window, so a pointer kept from the Show functions is dangling from then
  // on.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setObjectName("TableWindow");
  view_ = new QTableWidget(static_cast<int>(table_.rows.size()),
                           static_cast<int>(table_.captions.size()), this);
  view_->setObjectName("TableWindowList");
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->verticalHeader()->hide();
  QStringList captions;
  for (const std::string& caption : table_.captions) captions << QString::fromStdString(caption);
  view_->setHorizontalHeaderLabels(captions);
  for (int r = 0; r < static_cast<int>(table_.rows.size()); ++r) {
    const auto& row = table_.rows[r];
    // A row may differ in length from the captions. With 3 captions, a row of 5 cells shows its
    // first 3, and a row of 2 leaves the last column without an item; Save is still given the
    // whole row.
    for (int c = 0; c < static_cast<int>(row.size()) && c < view_->columnCount(); ++c) {
      view_->setItem(r, c, new QTableWidgetItem(CellText(row[c])));
    }
  }
  // Widths are measured from the contents, so this has to follow the filling of the cells.
  view_->resizeColumnsToContents();
  view_->horizontalHeader()->setStretchLastSection(true);

  auto* save = new QPushButton("&Save As...", this);
  save->setObjectName("TableWindowSave");
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  auto* close = new QPushButton("&Close", this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
  layout->addLayout(buttons);
  resize(900, 500);
}

bool TableWindow::Save() {
  // Must come before the question, since the dialog shows the filters set last. Each save starts
  // again at the first filter.
  dialogs_.SetSaveFilter(SaveFilter(SaveDialog::Table), 1);
  const std::optional<std::string> chosen = dialogs_.AskSaveFileName(lastFolder_, "");
  if (!chosen || chosen->empty()) return false;
  std::string name = *chosen;
  // Read after the dialog has closed, when the index stands for the filter the user left picked.
  const int filterIndex = dialogs_.SaveFilterIndex();
  // A name without an ending gets the one of the filter picked.
  const std::string base = name.substr(name.rfind('/') + 1);
  // Only the part after the last slash is searched for a dot: "/jobs/v1.2/audit" has the base
  // "audit" and gets an ending, while "audit.csv" stays as typed. Without a slash, rfind gives
  // npos, and adding 1 wraps to 0, so the whole name is the base.
  const ReportFormat* picked = SaveFormat(SaveDialog::Table, filterIndex);
  if (base.find('.') == std::string::npos && picked) name += picked->endings[0];
  dialogs_.SetWaitCursor(true);
  // Carried out of the try block so that the wait cursor is taken back before the message box
  // opens.
  std::optional<std::string> failure;
  try {
    ReportOutput output;
    output.fileName = name;
    FormatOf(name, filterIndex).table(table_, output);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  dialogs_.SetWaitCursor(false);
  if (failure) {
    dialogs_.ShowMessage(Utf8ToLocale(*failure), MessageIcon::Exclamation);
    return false;
  }
  // Remembered only after a successful write: "/jobs/audit.csv" leaves "/jobs/", so the next save
  // from this window starts there.
  lastFolder_ = name.substr(0, name.rfind('/') + 1);
  return true;
}

TableWindow* ShowProjectAudit(QWidget* parent, Dialogs& dialogs, const AnswerRunner& run) {
  // An empty answer means the picker was cancelled, which ends quietly without a message.
  const std::string folder = dialogs.AskFolder("Audit Project", "");
  if (folder.empty()) return nullptr;
  return Answering(parent, dialogs, run, "Audit Project", folder, [&](RunHooks& hooks, auto& problem) {
    ProjectOptions options;
    // The hooks go into the options before the walk starts, as the options are the walk's only
    // link to the runner.
    hooks.Into(options);
    const AuditResult result = AuditProject(folder, std::nullopt, options);
    problem = FolderProblem(folder, result);
    return AuditTable(result);
  });
}

TableWindow* ShowReleaseCensus(QWidget* parent, Dialogs& dialogs, const AnswerRunner& run) {
  const std::string folder = dialogs.AskFolder("Release Census", "");
  if (folder.empty()) return nullptr;
  return Answering(parent, dialogs, run, "Release Census", folder, [&](RunHooks& hooks, auto& problem) {
    ProjectOptions options;
    hooks.Into(options);
    const CensusResult result = TakeCensus(folder, false, options);
    // The table is built even when there is a problem; Answering then discards it.
    problem = FolderProblem(folder, result);
    return CensusTable(result, false);
  });
}

TableWindow* ShowBillOfMaterials(QWidget* parent, Dialogs& dialogs, const std::string& assembly,
                                 const AnswerRunner& run) {
  // Two kinds of trouble are kept apart: problem prevents the window, while problems only
  // accompanies a table that could still be made.
  std::optional<std::string> problems;
  TableWindow* window = Answering(
      parent, dialogs, run, "Bill of Materials", assembly, [&](RunHooks& hooks, auto& problem) {
        BomOptions options;
        hooks.Into(options);
        const AnswerOutcome outcome = ListBillOfMaterials(assembly, options);
        problem = outcome.problem;
        if (!outcome.problems.problemText.empty()) problems = outcome.problems.problemText;
        // An empty listing stands in when the outcome has no files, so the table is built the same
        // way in both cases. Both objects live until the lambda returns, which keeps the reference
        // valid.
        const Files none;
        const Files& rows = outcome.files ? *outcome.files : none;
        // The table's own columns are Item and Quantity, which lead the listing.
        return ListingTable(rows, {}, std::vector<std::vector<ReportCell>>(rows.Count()));
      });
  // Shown after the window is up. When Answering gave null it has already shown its own message,
  // so this one is left out.
  if (window && problems) dialogs.ShowMessage(Utf8ToLocale(*problems));
  return window;
}

}  // namespace vellum
