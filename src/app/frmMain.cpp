// The main window and its commands.
#include "app/frmMain.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "app/CellDelegate.h"
#include "app/FilesTableModel.h"
#include "app/ProgramFolder.h"
#include "app/PreviewPane.h"
#include "app/ProjectViews.h"
#include "app/QtDialogs.h"
#include "app/SearchTime.h"
#include "app/ShownRows.h"
#include "app/StatusBar.h"
#include "app/TimedDialogs.h"
#include "app/Tools.h"
#include "core/Dialogs.h"
#include "core/Error.h"
#include "core/Path.h"
#include "inventor/DocumentProperties.h"
#include "core/Events.h"
#include "listing/Globals.h"
#include "records/Files.h"
#include "search/FolderPicker.h"
#include "search/FolderScan.h"

// The resources live in the app library, which a program must initialise itself.
static void InitProgramResources() { Q_INIT_RESOURCE(vellum); }

namespace vellum {
namespace {

constexpr const char* DefaultReportName = "VellumReport";
constexpr const char* SaveFilter =
    "Excel 2002 Format (*.xls)|*.xls|Vellum Format (*.vlm)|*.vlm|HTML Report (*.html)|*.html";
const std::string Blanks39(39, ' ');
const std::string Blanks40(40, ' ');
constexpr const char* ColumnsKey = "PropertyColumns";
constexpr const char* PreviewKey = "Preview";
constexpr const char* LastReportFolderKey = "LastReportFolder";
constexpr const char* LastDocumentFolderKey = "LastDocumentFolder";
constexpr const char* LastSearchFolderKey = "LastSearchFolder";

QString FromFileName(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace

QIcon ProgramIcon() {
  InitProgramResources();
  QIcon icon;
  icon.addFile(":/icons/vellum-16.png", QSize(16, 16));
  icon.addFile(":/icons/vellum-32.png", QSize(32, 32));
  return icon;
}

frmMain::frmMain(WindowServices services, QWidget* parent)
    : QMainWindow(parent),
      shownDialogs_(services.dialogs),
      gathering_(std::move(services.gathering)),
      createServer_(std::move(services.createServer)),
      writers_(std::move(services.writers)),
      logFolder_(std::move(services.logFolder)),
      saveFolder_(std::move(services.saveFolder)),
      now_(std::move(services.now)),
      settingsFile_(QString::fromStdString(services.settingsFile)) {
  setObjectName("frmMain");
  if (!shownDialogs_) {
    ownDialogs_ = std::make_unique<QtDialogs>(this);
    shownDialogs_ = ownDialogs_.get();
  }
  if (!gathering_) gathering_ = RunGathering;
  if (!createServer_) createServer_ = CreateReader;
  const ReportWriters defaults = DefaultReportWriters();
  if (!writers_.excel) writers_.excel = defaults.excel;
  if (!writers_.text) writers_.text = defaults.text;
  writers_ = WritingShownRows(std::move(writers_));
  if (logFolder_.empty()) logFolder_ = ErrorLogFolder();
  if (saveFolder_.empty()) saveFolder_ = DocumentsFolder();
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
  timedDialogs_ = std::make_unique<TimedDialogs>(*shownDialogs_, now_);
  dialogs_ = timedDialogs_.get();
  if (settingsFile_.isEmpty()) {
    // On this system the native format is INI: ~/.config/vellum/vellum.conf.
    settingsFile_ =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "vellum", "vellum").fileName();
  }
  setWindowIcon(ProgramIcon());

  // Sizes are pixels at 96 dots per inch; larger screens get them in proportion.
  const double scale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
  scale_ = scale;
  BuildMenus();
  BuildList(scale);
  BuildHeaderMenu();
  BuildFilter();
  BuildPreview();
  statusBar1_ = new StatusBar(scale, this);
  setStatusBar(statusBar1_);

  const auto px = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
  resize(px(762), px(470) + menuBar()->sizeHint().height());
  if (screen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
  }
  Load();
}

frmMain::~frmMain() = default;

void frmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("mnuFile");
  mnuFileNew_ = file->addAction("&New", QKeySequence(Qt::CTRL | Qt::Key_N), this, &frmMain::New);
  mnuFileOpen_ = file->addAction("&Open...", this, &frmMain::Open);
  mnuFileSave_ = file->addAction("&Save", QKeySequence(Qt::CTRL | Qt::Key_S), this, &frmMain::Save);
  mnuFileSaveAs_ = file->addAction("Save &As...", this, &frmMain::SaveAs);
  file->addSeparator();
  mnuFileExit_ = file->addAction("&Exit", this, &frmMain::Exit);

  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->setObjectName("mnuEdit");
  // Esc reaches it only while a search runs: the item is disabled otherwise.
  mnuEditStop_ = edit->addAction("St&op Global Part Search", QKeySequence(Qt::Key_Escape), this,
                                 &frmMain::StopGlobalPartSearch);

  QMenu* view = menuBar()->addMenu("&View");
  view->setObjectName("mnuView");
  mnuViewPreview_ = view->addAction("Preview");
  mnuViewPreview_->setObjectName("mnuViewPreview");
  mnuViewPreview_->setCheckable(true);

  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->setObjectName("mnuTools");
  mnuToolsSearch_ = tools->addAction("Global Part Sea&rch...", QKeySequence(Qt::CTRL | Qt::Key_F),
                                     this, &frmMain::GlobalPartSearch);
  tools->addSeparator();
  tools->addAction("Audit Project...", this, [this] { ShowProjectAudit(this, *dialogs_); })
      ->setObjectName("mnuToolsAudit");
  tools->addAction("Release Census...", this, [this] { ShowReleaseCensus(this, *dialogs_); })
      ->setObjectName("mnuToolsCensus");

  QMenu* help = menuBar()->addMenu("&?");
  help->setObjectName("mnuHelp");
  mnuInfo_ = help->addAction("&Info...", this, &frmMain::Info);

  mnuFileNew_->setObjectName("mnuFileNew");
  mnuFileOpen_->setObjectName("mnuFileOpen");
  mnuFileSave_->setObjectName("mnuFileSave");
  mnuFileSaveAs_->setObjectName("mnuFileSaveAs");
  mnuFileExit_->setObjectName("mnuFileExit");
  mnuEditStop_->setObjectName("mnuEditStop");
  mnuToolsSearch_->setObjectName("mnuToolsSearch");
  mnuInfo_->setObjectName("mnuInfo");

  listviewMenu_ = new QMenu("ListviewMenu", this);
  listviewMenu_->setObjectName("ListviewMenu");
  pupmnuDelete_ = listviewMenu_->addAction("&Delete", this, &frmMain::Delete);
  listviewMenu_
      ->addAction("Where Used...", this,
                  [this] {
                    const std::string part = CurrentRowDocument(*listViewFiles_);
                    if (!part.empty()) ShowWhereUsed(this, *dialogs_, part);
                  })
      ->setObjectName("pupmnuWhereUsed");
  listviewMenu_->addSeparator();
  QMenu* gridlines = listviewMenu_->addMenu("&Gridlines");
  gridlines->setObjectName("pupmnuGridlines");
  pupmnuGridOn_ = gridlines->addAction("O&n", this, &frmMain::GridlinesOn);
  pupmnuGridOff_ = gridlines->addAction("O&ff", this, &frmMain::GridlinesOff);
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (QAction* item : {pupmnuGridOn_, pupmnuGridOff_}) {
    item->setCheckable(true);
    group->addAction(item);
  }
  pupmnuDelete_->setObjectName("pupmnuDelete");
  pupmnuGridOn_->setObjectName("pupmnuGridOn");
  pupmnuGridOff_->setObjectName("pupmnuGridOff");
}

void frmMain::BuildList(double scale) {
  client_ = new QWidget(this);
  client_->setObjectName("client");
  setCentralWidget(client_);
  pBoxRight_ = new QWidget(client_);
  pBoxRight_->setObjectName("PBoxRight");

  listViewFiles_ = new QTableView(pBoxRight_);
  listViewFiles_->setObjectName("ListViewFiles");
  model_ = new FilesTableModel(listViewFiles_);
  shownRows_ = new ShownRows(*model_, listViewFiles_);
  listViewFiles_->setModel(shownRows_);
  listViewFiles_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listViewFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listViewFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listViewFiles_->setWordWrap(false);
  listViewFiles_->setCornerButtonEnabled(false);
  listViewFiles_->setContextMenuPolicy(Qt::PreventContextMenu);
  listViewFiles_->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  listViewFiles_->viewport()->installEventFilter(this);
  listViewFiles_->installEventFilter(this);
  listViewFiles_->setItemDelegate(new CellDelegate(listViewFiles_));

  // Keys of the list itself; the menus stay as they are.
  const auto listKey = [this](QKeySequence keys, void (frmMain::*command)()) {
    auto* action = new QAction(listViewFiles_);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, command);
    listViewFiles_->addAction(action);
  };
  listKey(QKeySequence::Delete, &frmMain::DeleteSelected);
  listKey(QKeySequence::Copy, &frmMain::CopySelectedRows);

  QHeaderView* rows = listViewFiles_->verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(listViewFiles_->fontMetrics().height() + 4);

  // A header click sorts, a second the other way, a third back to the listing's order.
  QHeaderView* header = listViewFiles_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicatorClearable(true);
  header->setSortIndicator(-1, Qt::AscendingOrder);
  listViewFiles_->setSortingEnabled(true);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& at) {
    ShowHeaderMenu(header->viewport()->mapToGlobal(at));
  });
  for (int column = 0; column < File::FieldCount; ++column) {
    SetColumnWidth(column,
                   static_cast<int>(std::lround(FilesTableModel::ColumnWidth(column) * scale)));
  }
}

void frmMain::SetColumnWidth(int column, int width) {
  // Never narrower than the header's caption with its sort arrow.
  const int caption = listViewFiles_->horizontalHeader()->sectionSizeHint(column);
  listViewFiles_->setColumnWidth(column, std::max(width, caption));
}

void frmMain::BuildFilter() {
  // In the menu bar's corner, so the list keeps its place under the menus.
  filter_ = new QLineEdit(this);
  filter_->setObjectName("FilterField");
  filter_->setPlaceholderText("Filter (Ctrl+Shift+F)");
  filter_->setClearButtonEnabled(true);
  filter_->setToolTip("Shows only the rows that contain this text in any column");
  filter_->setMinimumWidth(filter_->fontMetrics().horizontalAdvance(QString(28, 'x')));
  filter_->installEventFilter(this);
  menuBar()->setCornerWidget(filter_, Qt::TopRightCorner);
  // While the user types, a long list is filtered once the typing pauses.
  auto* typing = new QTimer(filter_);
  typing->setSingleShot(true);
  typing->setInterval(150);
  connect(typing, &QTimer::timeout, this, [this] { shownRows_->SetFilterText(filter_->text()); });
  connect(filter_, &QLineEdit::textChanged, this, [this, typing](const QString& text) {
    if (text.isEmpty() || model_->rowCount() < 20000) {
      typing->stop();
      shownRows_->SetFilterText(text);
    } else {
      typing->start();
    }
  });
  auto* find = new QAction(this);
  find->setObjectName("FilterKey");
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  connect(find, &QAction::triggered, this, [this] {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
  });
  addAction(find);
}

bool frmMain::RowsRearranged() const { return shownRows_->Rearranged(); }

std::shared_ptr<Files> frmMain::ShownFiles() const {
  auto shown = std::make_shared<Files>();
  shown->SetPropertyColumns(AllFiles->PropertyColumns());
  for (int row = 0; row < shownRows_->rowCount(); ++row) {
    const auto position =
        static_cast<std::size_t>(shownRows_->mapToSource(shownRows_->index(row, 0)).row()) + 1;
    if (position <= AllFiles->Count()) shown->Add(AllFiles->Item(position));
  }
  return shown;
}

ReportWriters frmMain::WritingShownRows(ReportWriters writers) {
  // A report holds the rows as shown: while it is written, AllFiles is those rows in their
  // order. During a run the list is not filled yet, so the collection goes as it is.
  const auto asShown = [this](std::function<void(const std::string&)> write) {
    return [this, write = std::move(write)](const std::string& name) {
      if (running_ || !AllFiles || !RowsRearranged()) return write(name);
      struct Restore {
        std::shared_ptr<Files> listing;
        ~Restore() { AllFiles = std::move(listing); }
      } restore{AllFiles};
      AllFiles = ShownFiles();
      write(name);
    };
  };
  return {asShown(std::move(writers.excel)), asShown(std::move(writers.text))};
}

void frmMain::BuildHeaderMenu() {
  // Not in the menu bar: the nine columns stay as they are, the chosen ones follow them.
  headerMenu_ = new QMenu("HeaderMenu", this);
  headerMenu_->setObjectName("HeaderMenu");
  for (const PredefinedInfo& info : PredefinedProperties) {
    const std::string name(info.name);
    QAction* item = headerMenu_->addAction(QString::fromStdString(name));
    item->setObjectName("hdrmnuProperty");
    item->setCheckable(true);
    connect(item, &QAction::triggered, this,
            [this, name](bool checked) { ChooseColumn(name, checked); });
    predefinedItems_.push_back(item);
  }
  customSeparator_ = headerMenu_->addSeparator();
  QAction* custom =
      headerMenu_->addAction("&Custom property...", this, &frmMain::ChooseCustomColumn);
  custom->setObjectName("hdrmnuCustom");
}

void frmMain::Load() {
  WriteLoadTexts();
  SetFileMenuState(false);
  mnuEditStop_->setEnabled(false);
  SetCaption(UnnamedCaption);
  pupmnuGridOff_->setChecked(true);
  listViewFiles_->setShowGrid(false);
  dialogs_->SetSaveFilter(SaveFilter, 1);
  ReadChosenColumns();
  ReadRememberedFolders();
  ShowChosenColumns();
  // The window opens whether or not the server starts.
  try {
    ApprenticeServer = createServer_();
  } catch (const Error& error) {
    ApprenticeServer.reset();
    loadProblem_ = "Can't start the Inventor Apprentice Server." + error.Description();
  } catch (const std::exception& error) {
    ApprenticeServer.reset();
    loadProblem_ = std::string("Can't start the Inventor Apprentice Server.") + error.what();
  }
}

void frmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  ResizeControls();
  // Over the open window rather than before it, once it is on the screen.
  if (!loadProblem_.empty()) {
    QMetaObject::invokeMethod(this, &frmMain::ShowLoadProblem, Qt::QueuedConnection);
  }
}

void frmMain::ShowLoadProblem() {
  const std::string text = std::move(loadProblem_);
  loadProblem_.clear();
  if (!text.empty()) dialogs_->ShowMessage(text);
}

void frmMain::WriteLoadTexts() {
  statusBar1_->SetPathText(FromFileName("Searchpath: not defined" + Blanks40));
  statusBar1_->SetTimeText("Search time: ");
  statusBar1_->SetCountText("Number files: ");
}

void frmMain::SetCaption(const std::string& caption) {
  caption_ = caption;
  // "[*]" is where the platform marks unsaved rows; one inside a file name is doubled to stay text.
  setWindowTitle(FromFileName(caption).replace("[*]", "[*][*]") + "[*]");
}

int frmMain::SaveFilterIndex() const { return dialogs_->SaveFilterIndex(); }

std::string frmMain::SaveFolder() const { return StartFolder(lastReportFolder_); }

void frmMain::ReportWritten(const std::string& fileName) {
  Remember(LastReportFolderKey, lastReportFolder_, FolderOf(fileName));
}

std::string frmMain::StartFolder(const std::string& remembered) const {
  return remembered.empty() ? saveFolder_ : remembered;
}

void frmMain::ReadRememberedFolders() {
  const QSettings settings(settingsFile_, QSettings::IniFormat);
  const auto read = [&settings](const char* key) {
    const QString folder = settings.value(key).toString();
    // A folder gone since leaves the dialog where it opens at first, not wherever Qt would.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? QFile::encodeName(folder).toStdString()
                                                          : std::string();
  };
  lastReportFolder_ = read(LastReportFolderKey);
  lastDocumentFolder_ = read(LastDocumentFolderKey);
  lastSearchFolder_ = read(LastSearchFolderKey);
}

void frmMain::Remember(const char* key, std::string& folder, const std::string& value) {
  if (value.empty() || value == folder) return;
  folder = value;
  QSettings settings(settingsFile_, QSettings::IniFormat);
  settings.setValue(key, FromFileName(value));
  // Not kept for the next start when the file cannot be written; this run remembers it anyway.
}

void frmMain::SetFileMenuState(bool saveEnabled) {
  mnuFileSave_->setEnabled(saveEnabled);
  mnuFileSaveAs_->setEnabled(saveEnabled);
}

void frmMain::SetRunning(bool running) {
  running_ = running;
  // Starting another listing while one runs would pull its collection away under it.
  mnuFileNew_->setEnabled(!running);
  mnuFileOpen_->setEnabled(!running);
  mnuToolsSearch_->setEnabled(!running);
}

int frmMain::InnerWidth() const { return width(); }

int frmMain::InnerHeight() const {
  const QWidget* menu = menuWidget();
  const bool inWindow =
      menu && menu->isVisibleTo(this) && !(menuBar() == menu && menuBar()->isNativeMenuBar());
  return height() - (inWindow ? menu->height() : 0);
}

void frmMain::BuildPreview() {
  preview_ = new PreviewPane(client_);
  preview_->Follow(listViewFiles_);
  const bool shown = QSettings(settingsFile_, QSettings::IniFormat).value(PreviewKey).toBool();
  preview_->setVisible(shown);
  mnuViewPreview_->setChecked(shown);
  connect(mnuViewPreview_, &QAction::toggled, this, [this](bool on) {
    preview_->setVisible(on);
    ResizeControls();
    QSettings(settingsFile_, QSettings::IniFormat).setValue(PreviewKey, on);
  });
}

void frmMain::ResizeControls() {
  if (isMinimized()) return;
  const int w = InnerWidth();
  const int h = InnerHeight();
  const int s = statusBar1_->height();
  // The preview pane, when shown, takes a third of the width at most, right of the list.
  const int pane = preview_ && !preview_->isHidden()
                       ? std::min(w / 3, static_cast<int>(std::lround(240 * scale_)))
                       : 0;
  if (pane > 0) preview_->setGeometry(w - pane, 0, pane, std::abs(h - s - 4));
  pBoxRight_->setGeometry(0, 0, w - pane, std::abs(h - s));
  listViewFiles_->setGeometry(0, 0, pBoxRight_->contentsRect().width(), std::abs(h - s - 4));
}

void frmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ResizeControls();
}

void frmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) ResizeControls();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listViewFiles_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      SelectRowUnderMouse(mouse->position().toPoint());
      ShowListMenu(mouse->globalPosition().toPoint());
      return true;
    }
  }
  if (watched == filter_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !filter_->text().isEmpty()) {
    filter_->clear();
    return true;
  }
  if (watched == listViewFiles_ && event->type() == QEvent::KeyPress) {
    if (HandleListKey(*static_cast<QKeyEvent*>(event))) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

bool frmMain::HandleListKey(const QKeyEvent& key) {
  const bool menuKey = key.key() == Qt::Key_Menu && key.modifiers() == Qt::NoModifier;
  const bool shiftF10 = key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier;
  if (!menuKey && !shiftF10) return false;
  ShowListMenuAtCurrentRow();
  return true;
}

void frmMain::SelectRowUnderMouse(const QPoint& viewportPosition) {
  // Delete must act on the row the user points at, unless it is part of the selection already.
  const QModelIndex index = listViewFiles_->indexAt(viewportPosition);
  if (!index.isValid() || listViewFiles_->selectionModel()->isRowSelected(index.row())) return;
  listViewFiles_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void frmMain::ShowListMenu(const QPoint& globalPosition) {
  pupmnuDelete_->setEnabled(model_->rowCount() > 0);
  listviewMenu_->popup(globalPosition);
}

void frmMain::ShowListMenuAtCurrentRow() {
  // From the keyboard the menu opens at the current row, or at the top of the list.
  const QRect cell = listViewFiles_->visualRect(listViewFiles_->currentIndex());
  const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
  ShowListMenu(listViewFiles_->viewport()->mapToGlobal(at));
}

void frmMain::ShowHeaderMenu(const QPoint& globalPosition) {
  ShowChosenColumns();
  headerMenu_->popup(globalPosition);
}

void frmMain::ShowChosenColumns() {
  const auto chosen = [this](const std::string& name) {
    return std::find(chosenColumns_.begin(), chosenColumns_.end(), name) != chosenColumns_.end();
  };
  for (std::size_t i = 0; i < predefinedItems_.size(); ++i) {
    predefinedItems_[i]->setChecked(chosen(std::string(PredefinedProperties[i].name)));
  }
  // Later, not now: this may run from the signal of one of them.
  for (QAction* item : customItems_) {
    headerMenu_->removeAction(item);
    item->deleteLater();
  }
  customItems_.clear();
  // The custom columns chosen, checked, so a click takes one out again.
  for (const std::string& name : chosenColumns_) {
    const auto column = ParsePropertyColumn(name);
    if (!column || column->predefined) continue;
    auto* item = new QAction(QString::fromStdString(name).replace('&', "&&"), headerMenu_);
    item->setObjectName("hdrmnuCustomColumn");
    item->setCheckable(true);
    item->setChecked(true);
    connect(item, &QAction::triggered, this,
            [this, name](bool checked) { ChooseColumn(name, checked); });
    headerMenu_->insertAction(customSeparator_, item);
    customItems_.push_back(item);
  }
  if (!customItems_.empty()) {
    auto* separator = new QAction(headerMenu_);
    separator->setSeparator(true);
    headerMenu_->insertAction(customItems_.front(), separator);
    customItems_.push_back(separator);
  }
}

void frmMain::ChooseColumn(const std::string& name, bool chosen) {
  const auto at = std::find(chosenColumns_.begin(), chosenColumns_.end(), name);
  if (chosen == (at != chosenColumns_.end())) return;
  if (chosen) {
    chosenColumns_.push_back(name);
  } else {
    chosenColumns_.erase(at);
  }
  WriteChosenColumns();
  ShowChosenColumns();
  ShowChosenColumnsInListing();
}

void frmMain::ShowChosenColumnsInListing() {
  // During a run the choice waits for the next one: the collection is still being filled.
  if (running_ || !AllFiles || AllFiles->Count() == 0) return;
  dialogs_->SetWaitCursor(true);
  const QString path = statusBar1_->PathText();
  const auto start = std::chrono::steady_clock::now();
  auto lastShown = start;
  const std::size_t count = AllFiles->Count();
  std::size_t problems = 0;
  problemDetails_.clear();
  detailedProblems_ = 0;
  problemsNotDetailed_ = 0;
  ChangePropertyColumns(
      ApprenticeServer.get(), *AllFiles, chosenColumns_,
      [this, &problems](const std::string& file, const std::string& problem) {
        ++problems;
        NoteProblem(file, problem);
      },
      [&](std::size_t done) {
        // Shown once the reading takes longer than a moment.
        const auto now = std::chrono::steady_clock::now();
        if (now - start < std::chrono::milliseconds(300) || now - lastShown < EventInterval) return;
        lastShown = now;
        statusBar1_->SetPathText(QString("Reading properties . . . %1 of %2").arg(done).arg(count));
        statusBar1_->repaint();
      });
  statusBar1_->SetPathText(path);
  model_->Fill(*AllFiles);
  SetPropertyColumnWidths();
  dialogs_->SetWaitCursor(false);
  SetSaved(false);
  if (problems > 0) {
    dialogs_->ShowMessageWithDetails("The properties of " + std::to_string(problems) +
                                         (problems == 1 ? " document" : " documents") +
                                         " could not be read.",
                                     std::exchange(problemDetails_, {}));
  }
}

void frmMain::ChooseCustomColumn() {
  const std::string typed =
      QString::fromLocal8Bit(dialogs_->AskText("Custom property", "Name of the property:"))
          .trimmed()
          .toStdString();
  auto column = ParsePropertyColumn(typed);
  if (!column) return;
  // Asked for a custom one: a name of the table names the custom property of that name.
  if (column->predefined) {
    column->predefined.reset();
    column->customName = typed;
  }
  ChooseColumn(column->Name(), true);
}

void frmMain::ReadChosenColumns() {
  chosenColumns_.clear();
  const QSettings settings(settingsFile_, QSettings::IniFormat);
  for (const QString& text : settings.value(ColumnsKey).toStringList()) {
    // Names as the next run would read them; an empty or repeated one is left out.
    const auto column = ParsePropertyColumn(text.trimmed().toStdString());
    if (!column) continue;
    const std::string name = column->Name();
    if (std::find(chosenColumns_.begin(), chosenColumns_.end(), name) == chosenColumns_.end()) {
      chosenColumns_.push_back(name);
    }
  }
}

void frmMain::WriteChosenColumns() {
  QSettings settings(settingsFile_, QSettings::IniFormat);
  QStringList names;
  for (const std::string& name : chosenColumns_) names << QString::fromStdString(name);
  if (names.isEmpty()) {
    settings.remove(ColumnsKey);
  } else {
    settings.setValue(ColumnsKey, names);
  }
  settings.sync();
  // The choice still holds for this run; the user learns once that it is not kept.
  if (settings.status() == QSettings::NoError || settingsProblemShown_) return;
  settingsProblemShown_ = true;
  dialogs_->ShowMessage(
      "The chosen columns cannot be kept for the next start: the settings file \"" +
      QFile::encodeName(settingsFile_).toStdString() + "\" cannot be written.");
}

void frmMain::SetPropertyColumnWidths() {
  const int width = static_cast<int>(std::lround(FilesTableModel::PropertyColumnWidth * scale_));
  for (int column = File::FieldCount; column < model_->columnCount(); ++column) {
    SetColumnWidth(column, width);
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run unwinds first; the command that started it closes the window afterwards.
    StopSearch = true;
    closeRequested_ = true;
    event->ignore();
    return;
  }
  // Cancel, or a save that did not happen, keeps the window and its rows.
  if (!OfferSaveIfUnsaved()) {
    event->ignore();
    return;
  }
  ResetFiles();
  event->accept();
  AllFiles.reset();
  ApprenticeServer.reset();
  CurrentDocument.reset();
}

void frmMain::CloseIfRequested() {
  if (!closeRequested_) return;
  closeRequested_ = false;
  close();
}

bool frmMain::OfferSaveIfUnsaved() {
  if (!HasUnsavedRows()) return true;
  switch (AskSaveListing()) {
    case Answer::Yes:
      Save();
      return saved_;
    case Answer::No:
      return true;
    case Answer::Cancel:
      break;
  }
  return false;
}

Answer frmMain::AskSaveListing() {
  return dialogs_->AskYesNoCancel("Do you want to save ?", "Current session not saved !");
}

bool frmMain::HasUnsavedRows() const { return !saved_ && AllFiles && AllFiles->Count() > 0; }

void frmMain::SetSaved(bool saved) {
  saved_ = saved;
  ShowModified();
}

void frmMain::ShowModified() { setWindowModified(HasUnsavedRows()); }

void frmMain::New() {
  if (!OfferSaveIfUnsaved()) return;
  ResetFiles();
  SetCaption(UnnamedCaption);
  model_->Clear();
  SetFileMenuState(false);
  mnuEditStop_->setEnabled(false);
  WriteLoadTexts();
  SetSaved(false);
}

void frmMain::Open() {
  if (!OfferSaveIfUnsaved()) return;
  OpenFileRequest request;
  request.title = "Inventor File Selection";
  request.filters = {"Assembly File (*.iam)", "Drawing File (*.idw)"};
  request.defaultSuffix = "iam";
  request.initialFolder = StartFolder(lastDocumentFolder_);
  const std::string name = dialogs_->AskOpenFileName(request);
  if (name.empty()) {
    dialogs_->ShowMessage("No file selected.");
    return;
  }
  OpenDocument(name);
}

void frmMain::OpenDocument(const std::string& path) {
  Remember(LastDocumentFolderKey, lastDocumentFolder_, FolderOf(path));
  openFileName_ = path;
  RunListing("OPEN");
  SetSaved(false);
  SetFileMenuState(true);
  CloseIfRequested();
}

void frmMain::Save() {
  if (SaveListing(*dialogs_, *this, DefaultReportName, writers_)) SetSaved(true);
}

void frmMain::SaveAs() {
  const std::string name = AskSaveFileName(*dialogs_, *this, DefaultReportName);
  if (name.empty()) return;
  // A failed write keeps the listing unsaved, so nothing discards it without asking.
  if (WriteReport(*dialogs_, *this, name, writers_)) SetSaved(true);
}

void frmMain::Exit() { close(); }

void frmMain::StopGlobalPartSearch() { StopSearch = true; }

void frmMain::GlobalPartSearch() {
  StopSearch = false;
  if (!OfferSaveIfUnsaved()) return;
  searchPath_ = BrowseForSearchFolder(*dialogs_, StartFolder(lastSearchFolder_));
  if (searchPath_.empty()) {
    dialogs_->ShowMessage("You have not specified the Path !");
    return;
  }
  Remember(LastSearchFolderKey, lastSearchFolder_, searchPath_);
  statusBar1_->SetPathText(FromFileName("Searchpath: " + searchPath_ + Blanks39));
  SetCaption(UnnamedCaption);
  SetFileMenuState(true);
  mnuEditStop_->setEnabled(true);
  statusBar1_->SetPathFixedWidth(InnerWidth() - 10);
  statusBar1_->SetTimeVisible(false);
  statusBar1_->SetCountVisible(false);
  RunListing("SEARCH");
  SetSaved(false);
  mnuEditStop_->setEnabled(false);
  CloseIfRequested();
}

void frmMain::Info() {
  dialogs_->ShowMessage(
      "Vellum\nVersion 1.0\nCopyright (c) 2026 The Vellum developers. All rights reserved.");
}

void frmMain::Delete() {
  DeleteSelectedRows(*listViewFiles_);
  const std::size_t count = AllFiles ? AllFiles->Count() : 0;
  statusBar1_->SetCountText(QString("Files found:%1 ").arg(count));
  SetSaved(false);
}

void frmMain::DeleteSelected() {
  // The key acts only on a selection; with none it would still mark the listing unsaved.
  if (!listViewFiles_->selectionModel()->hasSelection()) return;
  Delete();
}

void frmMain::CopySelectedRows() {
  const QString text = SelectedRowsAsText(*listViewFiles_);
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void frmMain::GridlinesOn() {
  listViewFiles_->setShowGrid(true);
  pupmnuGridOn_->setChecked(true);
}

void frmMain::GridlinesOff() {
  listViewFiles_->setShowGrid(false);
  pupmnuGridOff_->setChecked(true);
}

void frmMain::RunListing(const std::string& mode) {
  model_->Clear();
  const bool documentMode = ListingModeOf(mode) == ListingMode::Open;
  if (documentMode) searchPath_ = openFileName_;

  std::size_t failures = 0;
  ListingOptions options;
  ResetFiles();
  options.files = AllFiles;
  options.server = ApprenticeServer;
  options.stop = &StopSearch;
  options.onProgress = [this] {
    ShowProgress();
    QCoreApplication::processEvents();
  };
  options.errorLogPath = logFolder_ + "/Error.log";
  // The panel follows the walk at the pace of the event handling: a forced paint per folder
  // would cost more than the reading of the folder's files.
  std::chrono::steady_clock::time_point lastShown;
  options.onGathering = [this, &lastShown](const std::string& text) {
    ShowProgress();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown < EventInterval) return;
    lastShown = now;
    statusBar1_->SetPathText("Searching . . . " + FromFileName(text));
    statusBar1_->repaint();
  };
  problemDetails_.clear();
  detailedProblems_ = 0;
  problemsNotDetailed_ = 0;
  options.onFailure = [this, &failures](const ScanFailure& failure) {
    ++failures;
    NoteProblem(failure.path, failure.description);
  };
  std::size_t propertyProblems = 0;
  options.onPropertyProblem = [this, &propertyProblems](const std::string& path,
                                                        const std::string& problem) {
    ++propertyProblems;
    NoteProblem(path, problem);
  };
  options.propertyColumns = chosenColumns_;

  // The clock stops while a dialog is up: a message, or a save during the run.
  const auto start = now_();
  const auto shownBefore = timedDialogs_->TimeShown();
  ListingResult result;
  std::optional<std::string> failure;
  countingProgress_ = !documentMode;
  shownCount_ = 0;
  SetRunning(true);
  try {
    result = gathering_(ListingModeOf(mode), searchPath_, options);
    if (result.files) AllFiles = result.files;
    if (result.currentDocument) CurrentDocument = result.currentDocument;
    if (result.newFile) NewFile = result.newFile;
  } catch (const Error& error) {
    failure = error.Description();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  SetRunning(false);
  countingProgress_ = false;
  if (result.openError) failure = result.openError->Description();
  if (!AllFiles) ResetFiles();
  // The listing's columns are those it was read with, in the list and in every report of it.
  AllFiles->SetPropertyColumns(options.propertyColumns);
  // The user learns why the listing is short before it appears.
  if (failure) dialogs_->ShowMessage(*failure);

  model_->Fill(*AllFiles);
  SetPropertyColumnWidths();
  statusBar1_->SetPathFitToText();
  statusBar1_->SetPathText(FromFileName("Searchpath: " + searchPath_ + Blanks39));
  const std::chrono::duration<float> elapsed =
      now_() - start - (timedDialogs_->TimeShown() - shownBefore);
  ShowRunTime(elapsed.count(), !documentMode && StopSearch);
  statusBar1_->SetCountVisible(true);
  statusBar1_->SetCountText(QString("Files found:%1").arg(AllFiles->Count()));

  if (documentMode) ShowMissingCount();
  ShowRunProblems(options, result, failures, propertyProblems);
}

void frmMain::ShowMissingCount() {
  // References that lead to no file are what an Open is usually for.
  std::size_t missing = 0;
  for (std::size_t i = 1; i <= AllFiles->Count(); ++i) {
    missing += AllFiles->Item(i)->HealthStatus() == "DeletedHealth";
  }
  if (missing == 0) return;
  const std::size_t count = AllFiles->Count();
  statusBar1_->SetCountText(QString("%1 %2, %3 missing")
                                .arg(count)
                                .arg(count == 1 ? "document" : "documents")
                                .arg(missing));
}

void frmMain::ShowRunTime(float seconds, bool stopped) {
  // A stopped search must not pass for a finished one.
  statusBar1_->SetTimeVisible(true);
  statusBar1_->SetTimeText((stopped ? "Search stopped after " : "Search time: ") +
                           FormatSeconds(seconds) + " seconds ");
}

void frmMain::ShowProgress() {
  if (!countingProgress_ || !AllFiles) return;
  const std::size_t count = AllFiles->Count();
  if (count == shownCount_ && statusBar1_->CountVisible()) return;
  shownCount_ = count;
  statusBar1_->SetCountVisible(true);
  statusBar1_->SetCountText(QString("Files found:%1").arg(count));
}

void frmMain::ShowRunProblems(const ListingOptions& options, const ListingResult& result,
                              std::size_t failures, std::size_t propertyProblems) {
  // One message after the run: how many entries failed and where to read why. Properties that
  // could not be read must not look like properties never filled in.
  std::string text;
  if (failures > 0) {
    text = std::to_string(failures) + (failures == 1 ? " file or folder could not be read"
                                                     : " files or folders could not be read");
  }
  if (propertyProblems > 0) {
    text += text.empty() ? "The properties of " : ", and the properties of ";
    text += std::to_string(propertyProblems) +
            (propertyProblems == 1 ? " document" : " documents") + " could not be read";
  }
  if (!text.empty()) {
    text += result.logProblem ? "." : "; see the error log \"" + options.errorLogPath + "\".";
  }
  if (result.logProblem) {
    // It names the log already.
    if (!text.empty()) text += "\n";
    text += *result.logProblem;
  }
  if (const std::size_t n = result.unlistedFolders; n > 0) {
    text += (text.empty() ? "" : "\n") + std::to_string(n) + (n == 1 ? " folder" : " folders") +
            " could not be listed, or only in part.";
  }
  if (text.empty()) return;
  if (problemDetails_.empty()) {
    dialogs_->ShowMessage(text);
    return;
  }
  std::string details = std::move(problemDetails_);
  problemDetails_.clear();
  if (problemsNotDetailed_ > 0) {
    details += "... and " + std::to_string(problemsNotDetailed_) + " more in the error log\n";
  }
  dialogs_->ShowMessageWithDetails(text, details);
}

void frmMain::NoteProblem(const std::string& path, const std::string& why) {
  // One line each, as many as a dialog can usefully hold; the error log has every one.
  constexpr std::size_t MostDetailed = 1000;
  if (detailedProblems_ >= MostDetailed) {
    ++problemsNotDetailed_;
    return;
  }
  ++detailedProblems_;
  const bool named = path.empty() || why.find(path) != std::string::npos;
  problemDetails_ += (named ? why : path + ": " + why) + "\n";
}

}  // namespace vellum
