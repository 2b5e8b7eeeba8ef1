// The main window: menus, the file list, the status bar and the commands of the current listing.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
class Files;
class FilesTableModel;
class ShownRows;
class StatusBar;
class TimedDialogs;

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Gathering = std::function<ListingResult(ListingMode mode, const std::string& searchPath,
                                              const ListingOptions& options)>;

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
  QMenu* ListviewMenu() const { return listviewMenu_; }
  // The column header's menu: the property columns the next listing reads.
  QMenu* HeaderMenu() const { return headerMenu_; }
  QLineEdit* FilterField() const { return filter_; }
  const std::vector<std::string>& ChosenColumns() const { return chosenColumns_; }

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
  void BuildMenus();
  void BuildList(double scale);
  void BuildHeaderMenu();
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
  void ChooseColumn(const std::string& name, bool chosen);
  void ChooseCustomColumn();
  void ShowChosenColumnsInListing();

  void RunListing(const std::string& mode);
  // Asks to save unsaved rows; false when the command must not go on (Cancel, or no save).
  bool OfferSaveIfUnsaved();
  Answer AskSaveListing();
  bool HasUnsavedRows() const;
  void SetSaved(bool saved);
  void ShowModified();
  void ShowListMenu(const QPoint& globalPosition);
  void ShowListMenuAtCurrentRow();
  void ShowHeaderMenu(const QPoint& globalPosition);
  void ShowChosenColumns();
  void ReadChosenColumns();
  void ReadRememberedFolders();
  void Remember(const char* key, std::string& folder, const std::string& value);
  // The remembered folder, or where the dialogs open before they remember one.
  std::string StartFolder(const std::string& remembered) const;
  void WriteChosenColumns();
  void SetPropertyColumnWidths();
  void SetColumnWidth(int column, int width);
  void SelectRowUnderMouse(const QPoint& viewportPosition);
  bool HandleListKey(const QKeyEvent& key);
  void ShowProgress();
  void ShowRunTime(float seconds, bool stopped);
  void ShowMissingCount();
  void ShowRunProblems(const ListingOptions& options, const ListingResult& result,
                       std::size_t failures, std::size_t propertyProblems);
  void NoteProblem(const std::string& path, const std::string& why);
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
  // The folders the dialogs remember, kept in the settings file.
  std::string lastReportFolder_;
  std::string lastDocumentFolder_;
  std::string lastSearchFolder_;
  Clock now_;
  QString settingsFile_;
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
  // The property columns the next Open or Global Part Search reads, in the order chosen.
  std::vector<std::string> chosenColumns_;
  bool settingsProblemShown_ = false;
  // Each unreadable file of the last run with its reason, for the message's Details.
  std::string problemDetails_;
  std::size_t detailedProblems_ = 0;
  std::size_t problemsNotDetailed_ = 0;

  QWidget* client_ = nullptr;
  QWidget* pBoxRight_ = nullptr;
  QTableView* listViewFiles_ = nullptr;
  FilesTableModel* model_ = nullptr;
  ShownRows* shownRows_ = nullptr;
  QLineEdit* filter_ = nullptr;
  StatusBar* statusBar1_ = nullptr;
  QMenu* listviewMenu_ = nullptr;
  QMenu* headerMenu_ = nullptr;
  std::vector<QAction*> predefinedItems_;  // in the order of the predefined properties
  std::vector<QAction*> customItems_;      // one per chosen custom column
  QAction* customSeparator_ = nullptr;

  QAction* mnuFileNew_ = nullptr;
  QAction* mnuFileOpen_ = nullptr;
  QAction* mnuFileSave_ = nullptr;
  QAction* mnuFileSaveAs_ = nullptr;
  QAction* mnuFileExit_ = nullptr;
  QAction* mnuEditStop_ = nullptr;
  QAction* mnuToolsSearch_ = nullptr;
  QAction* mnuInfo_ = nullptr;
  QAction* mnuViewPreview_ = nullptr;
  class PreviewPane* preview_ = nullptr;
  QAction* pupmnuDelete_ = nullptr;
  QAction* pupmnuGridOn_ = nullptr;
  QAction* pupmnuGridOff_ = nullptr;
};

}  // namespace vellum
