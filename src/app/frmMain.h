// The main window: menus, the file list, the status bar and the commands of the current listing.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AnswerRun.h"
#include "app/ListingRun.h"
#include "app/MainMenus.h"
#include "core/Dialogs.h"
#include "listing/Listing.h"
#include "reports/SaveFlow.h"

class QAction;
class QActionGroup;
class QKeyEvent;
class QLineEdit;

class QMenu;
class QTableView;

namespace vellum {

class ApprenticeServerComponent;
class ColumnChoice;
class DirectoryEnumerator;
class Files;
class FilesTableModel;
class RememberedFolders;
class ShownRows;
class StatusBar;
class TimedDialogs;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// What the window works with; every empty member takes the program's own.
struct WindowServices {
  Dialogs* dialogs = nullptr;  // not owned; null: Qt's dialogs
  Gathering gathering;         // RunGathering
  std::function<std::shared_ptr<ApprenticeServerComponent>()>
      createServer;          // CreateApprenticeServer
  ReportWriters writers;     // WriteExcelReport, WriteTextReport
  std::string logFolder;     // ErrorLogFolder()
  std::string saveFolder;    // DocumentsFolder(): where the dialogs open before they remember one
  Clock now;                 // steady_clock::now
  std::string settingsFile;  // the user's settings file of the program
  // Lists the folders of the answers about a project (where used, audit, census); null: the
  // system's enumeration.
  std::shared_ptr<DirectoryEnumerator> answerFolders;
};

// The window icon, 16 and 32 pixels, from the program's resources.
QIcon ProgramIcon();

class frmMain : public QMainWindow, public ReportHost {
  Q_OBJECT

 public:
  explicit frmMain(WindowServices services = {}, QWidget* parent = nullptr);
  ~frmMain() override;

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override;
  int SaveFilterIndex() const override;
  std::string SaveFolder() const override;
  void ReportWritten(const std::string& fileName) override;

  const std::string& SearchPath() const { return searchPath_; }
  bool Saved() const { return saved_; }
  bool Running() const { return running_; }

  QTableView* ListViewFiles() const { return listViewFiles_; }
  StatusBar* StatusBar1() const { return statusBar1_; }
  QWidget* PBoxRight() const { return pBoxRight_; }
  QMenu* ListviewMenu() const { return menus_.listviewMenu; }
  // The column header's menu: the columns the next listing reads.
  QMenu* HeaderMenu() const;
  QLineEdit* FilterField() const { return filter_; }
  const std::vector<std::string>& ChosenColumns() const;

  // Lists what the document at `path` references, as File -> Open does after its dialog.
  void OpenDocument(const std::string& path);

  // Lays the host panel and the list out over the inner area above the status bar.
  void ResizeControls();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WireMenus();
  void BuildList();
  void BuildFilter();
  void BuildPreview();
  // Whether the list shows the rows sorted or filtered, and those rows as a collection.
  bool RowsRearranged() const;
  std::shared_ptr<Files> ShownFiles() const;
  ReportWriters WritingShownRows(ReportWriters writers);
  void Load();
  void ShowLoadProblem();

  // The commands.
  void New();
  void Open();
  void Save();
  void SaveAs();
  void Exit();
  void StopGlobalPartSearch();
  void GlobalPartSearch();
  void Info();
  void Delete();
  void GridlinesOn();
  void GridlinesOff();
  void DeleteSelected();
  void CopySelectedRows();
  void ShowChosenColumnsInListing();
  void ShowQuantityInListing();
  void WhereUsed();
  void BillOfMaterials();
  void AuditProject();
  void ReleaseCensus();
  // Runs an answer off the window's thread, its progress in the status bar, Stop enabled; the
  // window's events go on meanwhile. Rethrows what work threw.
  void RunAnswer(const AnswerWork& work, const QString& doing = QStringLiteral("Searching . . ."));

  void RunListing(const std::string& mode);
  // Shows the listing of the last run (AllFiles) in the list and its count in the status bar.
  void ShowListing();
  // The listing's columns: fixed ones, then the chosen properties.
  std::vector<std::string> ListingColumns() const;
  void ShowProblemMessage(const ListingOutcome& outcome);
  // Asks to save unsaved rows; false when the command must not go on (Cancel, or no save).
  bool OfferSaveIfUnsaved();
  Answer AskSaveListing();
  bool HasUnsavedRows() const;
  void SetSaved(bool saved);
  void ShowModified();
  void ShowListMenu(const QPoint& globalPosition);
  void ShowListMenuAtCurrentRow();
  void ShowHeaderMenu(const QPoint& globalPosition);
  // The remembered folder, or where the dialogs open before they remember one.
  std::string StartFolder(const std::string& remembered) const;
  void SetColumnWidths();
  void SetColumnWidth(int column, int width);
  void SelectRowUnderMouse(const QPoint& viewportPosition);
  bool HandleListKey(const QKeyEvent& key);
  void ShowProgress();
  void ShowRunTime(float seconds, bool stopped);
  void ShowMissingCount();
  void WriteLoadTexts();
  void SetFileMenuState(bool saveEnabled);
  void SetRunning(bool running);
  void CloseIfRequested();
  int InnerWidth() const;
  int InnerHeight() const;

  std::unique_ptr<Dialogs> ownDialogs_;
  Dialogs* shownDialogs_;  // the window's, or the ones given
  std::unique_ptr<TimedDialogs> timedDialogs_;
  Dialogs* dialogs_ = nullptr;  // the shown ones, timed
  Gathering gathering_;
  std::function<std::shared_ptr<ApprenticeServerComponent>()> createServer_;
  ReportWriters writers_;
  std::string logFolder_;
  std::string saveFolder_;
  std::unique_ptr<RememberedFolders> folders_;  // where the dialogs open
  Clock now_;
  QString settingsFile_;
  std::shared_ptr<DirectoryEnumerator> answerFolders_;
  double scale_ = 1.0;

  std::string searchPath_;  // SearchPath
  bool saved_ = false;      // Saved
  std::string caption_;
  std::string openFileName_;  // the open dialog's file name
  std::string loadProblem_;
  bool running_ = false;
  bool countingProgress_ = false;  // a folder run shows its count in panel 3
  std::size_t shownCount_ = 0;
  bool closeRequested_ = false;
  bool shownOnce_ = false;
  bool openListing_ = false;  // the listing shown is what a document references
  // The columns of the listing shown that are not chosen properties (Quantity; Level and Via),
  // before the properties; the first leadingColumns_ of them before the nine.
  std::vector<std::string> fixedColumns_;
  std::size_t leadingColumns_ = 0;

  MainMenus menus_;
  ColumnChoice* columns_ = nullptr;
  QWidget* client_ = nullptr;
  QWidget* pBoxRight_ = nullptr;
  QTableView* listViewFiles_ = nullptr;
  FilesTableModel* model_ = nullptr;
  ShownRows* shownRows_ = nullptr;
  QLineEdit* filter_ = nullptr;
  StatusBar* statusBar1_ = nullptr;
  class PreviewPane* preview_ = nullptr;
};

}  // namespace vellum
