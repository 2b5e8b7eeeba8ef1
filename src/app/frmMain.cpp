// The main window and its commands.
#include "app/frmMain.h"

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

#include "app/Answers.h"
#include "app/CellDelegate.h"
#include "app/ColumnChoice.h"
#include "app/FilesTableModel.h"
#include "app/PreviewPane.h"
#include "app/ProgramFolder.h"
#include "app/ProjectViews.h"
#include "app/QtDialogs.h"
#include "app/RememberedFolders.h"
#include "app/SearchTime.h"
#include "app/ShownRows.h"
#include "app/StatusBar.h"
#include "app/TimedDialogs.h"
#include "app/Tools.h"
#include "core/Dialogs.h"
#include "core/Error.h"
#include "core/Events.h"
#include "core/Path.h"
#include "core/Text.h"
#include "listing/Globals.h"
#include "listing/RowPictures.h"
#include "records/Files.h"
#include "reports/Formats.h"

// The resources live in the app library, which a program must initialise itself.
static void InitProgramResources() { Q_INIT_RESOURCE(vellum); }

namespace vellum {
namespace {

// The name handed to both Save and SaveAs, so the two commands start from the same one.
constexpr const char* DefaultReportName = "VellumReport";
const std::string Blanks39(39, ' ');
const std::string Blanks40(40, ' ');
// Names the entry in the settings file that BuildPreview reads and the menu item writes; both must
// use this one constant, or the choice is lost between sessions.
constexpr const char* PreviewKey = "Preview";

// Paths are held as bytes in the system's file name encoding. decodeName turns them into text by
// that encoding, where QString::fromStdString would take them for UTF-8.
QString FromFileName(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace

// The resources must be registered before a ":/icons" path resolves, so that comes first. With two
// sizes in the icon, Qt can pick the one nearest to what a title bar or task switcher needs.
QIcon ProgramIcon() {
  InitProgramResources();
  QIcon icon;
  icon.addFile(":/icons/vellum-16.png", QSize(16, 16));
  icon.addFile(":/icons/vellum-32.png", QSize(32, 32));
  return icon;
}

// Fills in whatever the caller left out of services, then builds the window. The order matters:
// the settings file and dialogs_ must be final before columns_ is made from them, the list must
// exist before the filter and the preview that work on it, and Load comes last because it writes
// to the status bar and the menus.
frmMain::frmMain(WindowServices services, QWidget* parent)
    : QMainWindow(parent),
      shownDialogs_(services.dialogs),
      gathering_(std::move(services.gathering)),
      createServer_(std::move(services.createServer)),
      writers_(std::move(services.writers)),
      logFolder_(std::move(services.logFolder)),
      saveFolder_(std::move(services.saveFolder)),
      now_(std::move(services.now)),
      settingsFile_(QString::fromStdString(services.settingsFile)),
      answerFolders_(std::move(services.answerFolders)),
      menus_(*this) {
  setObjectName("frmMain");
  // Dialogs passed in stay the caller's and must outlive the window; those made here belong to
  // ownDialogs_, and shownDialogs_ merely points at them.
  if (!shownDialogs_) {
    ownDialogs_ = std::make_unique<QtDialogs>(this);
    shownDialogs_ = ownDialogs_.get();
  }
  if (!gathering_) gathering_ = RunGathering;
  if (!createServer_) createServer_ = CreateReader;
  // The listing as it is when a report is written; the page's pictures named after the save.
  const ReportWriters defaults = DefaultReportWriters(
      [] { return std::shared_ptr<const Files>(AllFiles); },
      [](const ReportNotice& notice) {
        // The notice is copied into the inner callback, so that callback does not depend on the
        // parameter outliving this call.
        return ReadRowPicturesAhead(HtmlPictureSize, DefaultReadThreads(),
                                    [notice](const std::string& path, const std::string& problem) {
                                      // A notice may be empty, and calling an empty std::function
                                      // throws. The path goes in front, as in "/parts/a.ipt: no
                                      // picture".
                                      if (notice) notice(path + ": " + problem);
                                    });
      });
  // The three formats fall back separately, so a caller can replace one writer and keep the
  // defaults for the others.
  if (!writers_.excel) writers_.excel = defaults.excel;
  if (!writers_.text) writers_.text = defaults.text;
  if (!writers_.html) writers_.html = defaults.html;
  // Wrapped after the defaults are in, so a writer from the caller and a default one both get the
  // rows as shown.
  writers_ = WritingShownRows(std::move(writers_));
  if (logFolder_.empty()) logFolder_ = ErrorLogFolder();
  if (saveFolder_.empty()) saveFolder_ = DocumentsFolder();
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
  // TimedDialogs takes its own copy of the clock, so now_ must be set by here. From now on the
  // window talks to dialogs_, the timed ones; a dialog shown through shownDialogs_ directly would
  // count as run time.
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
  // Kept for later, as the column widths and the width of the preview pane are worked out again
  // long after the window is built.
  scale_ = scale;
  // Made before WireMenus, which connects the signals of this object.
  columns_ = new ColumnChoice(settingsFile_, *dialogs_, this);
  WireMenus();
  // BuildFilter and BuildPreview use the list and its models, and eventFilter compares against the
  // list as soon as the filter field is watched, so the list is built first.
  BuildList();
  BuildFilter();
  BuildPreview();
  statusBar1_ = new StatusBar(scale, this);
  setStatusBar(statusBar1_);

  // At 120 dots per inch the scale is 1.25, so px(762) is 952.5 rounded to 953.
  const auto px = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
  // The design height is the room below the menu bar, so the bar's own height is added unscaled:
  // its size hint is already in this screen's pixels.
  resize(px(762), px(470) + menuBar()->sizeHint().height());
  if (screen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
  }
  Load();
}

// Stands here because the types behind the window's owning pointers are complete in this file,
// which deleting them needs.
frmMain::~frmMain() = default;

// Ties the menu actions to the window's commands. menus_ is ready since the member initialisers,
// but columns_ must have been created before this runs. Its two signals differ in cost: a change
// of properties adds to the rows already listed, a change of quantity reads the assembly again.
void frmMain::WireMenus() {
  connect(menus_.fileNew, &QAction::triggered, this, &frmMain::New);
  connect(menus_.fileOpen, &QAction::triggered, this, &frmMain::Open);
  connect(menus_.fileSave, &QAction::triggered, this, &frmMain::Save);
  connect(menus_.fileSaveAs, &QAction::triggered, this, &frmMain::SaveAs);
  connect(menus_.fileExit, &QAction::triggered, this, &frmMain::Exit);
  connect(menus_.editStop, &QAction::triggered, this, &frmMain::StopGlobalPartSearch);
  connect(menus_.toolsSearch, &QAction::triggered, this, &frmMain::GlobalPartSearch);
  connect(menus_.toolsAudit, &QAction::triggered, this, &frmMain::AuditProject);
  connect(menus_.toolsCensus, &QAction::triggered, this, &frmMain::ReleaseCensus);
  connect(menus_.info, &QAction::triggered, this, &frmMain::Info);
  connect(menus_.pupmnuDelete, &QAction::triggered, this, &frmMain::Delete);
  connect(menus_.toolsBom, &QAction::triggered, this, &frmMain::BillOfMaterials);
  connect(menus_.pupmnuWhereUsed, &QAction::triggered, this, &frmMain::WhereUsed);
  connect(menus_.pupmnuGridOn, &QAction::triggered, this, &frmMain::GridlinesOn);
  connect(menus_.pupmnuGridOff, &QAction::triggered, this, &frmMain::GridlinesOff);
  connect(columns_, &ColumnChoice::PropertiesChanged, this, &frmMain::ShowChosenColumnsInListing);
  connect(columns_, &ColumnChoice::QuantityChanged, this, &frmMain::ShowQuantityInListing);
}

QMenu* frmMain::HeaderMenu() const { return columns_->Menu(); }

const std::vector<std::string>& frmMain::ChosenColumns() const { return columns_->Properties(); }

// Builds the list as a chain: the view shows shownRows_, which sorts and filters model_, which
// holds the listing. A row number from the view is therefore a row of shownRows_ and must go
// through mapToSource before it is used on model_ or AllFiles.
void frmMain::BuildList() {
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
  // Qt's own context menu events are turned off on the view and its viewport because eventFilter
  // opens the menu itself, after it has put the selection right.
  listViewFiles_->setContextMenuPolicy(Qt::PreventContextMenu);
  listViewFiles_->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  // Both objects are watched: mouse presses arrive at the viewport, key presses at the view.
  listViewFiles_->viewport()->installEventFilter(this);
  listViewFiles_->installEventFilter(this);
  listViewFiles_->setItemDelegate(new CellDelegate(listViewFiles_));

  // Keys of the list itself; the menus stay as they are.
  const auto listKey = [this](QKeySequence keys, void (frmMain::*command)()) {
    auto* action = new QAction(listViewFiles_);
    action->setShortcut(keys);
    // The keys work only while the list or a child of it has the focus, so Delete and Copy typed
    // in the filter field still edit its text.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, command);
    listViewFiles_->addAction(action);
  };
  listKey(QKeySequence::Delete, &frmMain::DeleteSelected);
  listKey(QKeySequence::Copy, &frmMain::CopySelectedRows);

  QHeaderView* rows = listViewFiles_->verticalHeader();
  rows->hide();
  // Without this the style's minimum could force rows taller than the font height plus 4 set
  // below; a font 15 pixels high gives rows of 19.
  rows->setMinimumSectionSize(1);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(listViewFiles_->fontMetrics().height() + 4);

  // A header click sorts, a second the other way, a third back to the listing's order.
  QHeaderView* header = listViewFiles_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setSortIndicatorClearable(true);
  // Column -1 means no sorting. It must be set before setSortingEnabled, which sorts at once by
  // whatever the indicator names, so the list starts in the listing's own order.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  listViewFiles_->setSortingEnabled(true);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  // The header is a scroll area, so the position it reports is relative to its viewport and is
  // mapped from there.
  connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& at) {
    ShowHeaderMenu(header->viewport()->mapToGlobal(at));
  });
  // Comes after the header is set up, because the caption width that limits a column includes the
  // sort arrow.
  SetColumnWidths();
}

// Design widths are for 96 dots per inch, so 100 becomes 125 at a scale of 1.25. Called again
// whenever a listing or its columns change, which also puts back widths the user had dragged.
void frmMain::SetColumnWidths() {
  for (int column = 0; column < model_->columnCount(); ++column) {
    SetColumnWidth(column, static_cast<int>(std::lround(model_->DesignWidth(column) * scale_)));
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
  // Reads the field when the timer fires rather than keeping the text that started it, so the last
  // text typed is the one applied.
  connect(typing, &QTimer::timeout, this, [this] { shownRows_->SetFilterText(filter_->text()); });
  connect(filter_, &QLineEdit::textChanged, this, [this, typing](const QString& text) {
    // Up to 19999 rows, or when the field is emptied, the filter applies at once, and a pending
    // timer is stopped so it does not filter a second time. From 20000 rows on, each change
    // restarts the 150 milliseconds.
    if (text.isEmpty() || model_->rowCount() < 20000) {
      typing->stop();
      shownRows_->SetFilterText(text);
    } else {
      typing->start();
    }
  });
  // The action belongs to the window rather than to a menu, so its shortcut works from whichever
  // of the window's widgets has the focus.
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

// Builds a collection of the records in the order, and with the filter, the user sees. AllFiles
// must be set; WritingShownRows checks that before it calls.
std::shared_ptr<Files> frmMain::ShownFiles() const {
  // The rows as shown point at the listing's own texts: no second copy of them.
  std::vector<std::size_t> positions;
  positions.reserve(static_cast<std::size_t>(shownRows_->rowCount()));
  for (int row = 0; row < shownRows_->rowCount(); ++row) {
    // Rows count from 0 and records from 1: if the first row shown is row 4 of model_, its
    // position is 5.
    const auto position =
        static_cast<std::size_t>(shownRows_->mapToSource(shownRows_->index(row, 0)).row()) + 1;
    // A row without a record behind it is left out, so Arranged gets no position beyond the
    // collection.
    if (position <= AllFiles->Count()) positions.push_back(position);
  }
  return Files::Arranged(AllFiles, positions);
}

ReportWriters frmMain::WritingShownRows(ReportWriters writers) {
  // A report holds the rows as shown: while it is written, AllFiles is those rows in their
  // order. During a run the list is not filled yet, so the collection goes as it is.
  const auto asShown = [this](ReportWriters::Writer write) {
    // The wrapper keeps the window's pointer, so the writers must not be called once the window is
    // gone.
    return [this, write = std::move(write)](const std::string& name, const ReportNotice& notice) {
      if (running_ || !AllFiles || !RowsRearranged()) return write(name, notice);
      // Holds the full listing and puts it back when the scope ends, also when the writer throws.
      // Without it a failed save would leave AllFiles cut down to the filtered rows.
      struct Restore {
        std::shared_ptr<Files> listing;
        ~Restore() { AllFiles = std::move(listing); }
      } restore{AllFiles};
      // ShownFiles reads AllFiles, so the full listing must still be in place here; the assignment
      // happens after it has returned.
      AllFiles = ShownFiles();
      write(name, notice);
    };
  };
  return {asShown(std::move(writers.excel)), asShown(std::move(writers.text)),
          asShown(std::move(writers.html))};
}

// Brings the window to its starting state and starts the server. folders_ is created here, so
// nothing that asks for a remembered folder may run earlier.
void frmMain::Load() {
  WriteLoadTexts();
  SetFileMenuState(false);
  menus_.editStop->setEnabled(false);
  SetCaption(UnnamedCaption);
  menus_.pupmnuGridOff->setChecked(true);
  listViewFiles_->setShowGrid(false);
  dialogs_->SetSaveFilter(SaveFilter(SaveDialog::Listing), 1);
  folders_ = std::make_unique<RememberedFolders>(settingsFile_);
  // The window opens whether or not the server starts.
  try {
    ApprenticeServer = createServer_();
  } catch (const Error& error) {
    ApprenticeServer.reset();
    // The text is only kept here, as the window is not on the screen yet; showEvent passes it on.
    loadProblem_ = "Can't start the Inventor Apprentice Server." + error.Description();
  } catch (const std::exception& error) {
    ApprenticeServer.reset();
    loadProblem_ = std::string("Can't start the Inventor Apprentice Server.") + error.what();
  }
}

// A window gets this event again each time it is hidden and shown, so shownOnce_ limits the first
// layout and the load message to the first time.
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
  // The text is taken out before the message appears, because a dialog handles events while it is
  // up. A moved-from string may still hold something, hence the clear.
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
  // Kept without the markers that the window title needs. A caption "a[*].iam" becomes the title
  // "a[*][*].iam[*]", where the last marker is the one setWindowModified switches.
  caption_ = caption;
  // "[*]" is where the platform marks unsaved rows; one inside a file name is doubled to stay text.
  setWindowTitle(FromFileName(caption).replace("[*]", "[*][*]") + "[*]");
}

int frmMain::SaveFilterIndex() const { return dialogs_->SaveFilterIndex(); }

// Reads back the folder ReportWritten stores, so the next save starts where the last report went.
std::string frmMain::SaveFolder() const {
  return StartFolder(folders_->Folder(RememberedFolders::Report));
}

void frmMain::ReportWritten(const std::string& fileName) {
  folders_->Remember(RememberedFolders::Report, FolderOf(fileName));
}

// An empty name means nothing was remembered yet; the folder from the services, or the documents
// folder, stands in.
std::string frmMain::StartFolder(const std::string& remembered) const {
  return remembered.empty() ? saveFolder_ : remembered;
}

void frmMain::SetFileMenuState(bool saveEnabled) {
  menus_.fileSave->setEnabled(saveEnabled);
  menus_.fileSaveAs->setEnabled(saveEnabled);
}

// Events are handled during a run, so the user can still reach the menus. running_ guards the
// paths that do not go through a menu item, such as closing the window, the Delete key and a
// change of columns. The save items are left alone.
void frmMain::SetRunning(bool running) {
  running_ = running;
  // Starting another listing while one runs would pull its collection away under it.
  for (QAction* item : {menus_.fileNew, menus_.fileOpen, menus_.toolsSearch, menus_.toolsAudit,
                        menus_.toolsCensus, menus_.toolsBom, menus_.pupmnuWhereUsed,
                        menus_.pupmnuDelete}) {
    // After a run this enables Delete even for an empty list; ShowListMenu sets it again from the
    // row count before the menu opens.
    item->setEnabled(!running);
  }
}

int frmMain::InnerWidth() const { return width(); }

// The height left under the menu bar. A window 500 high with a bar of 22 gives 478, while a bar
// the platform draws outside the window, or a hidden one, takes nothing off.
int frmMain::InnerHeight() const {
  const QWidget* menu = menuWidget();
  const bool inWindow =
      menu && menu->isVisibleTo(this) && !(menuBar() == menu && menuBar()->isNativeMenuBar());
  return height() - (inWindow ? menu->height() : 0);
}

void frmMain::BuildPreview() {
  preview_ = new PreviewPane(client_);
  preview_->Follow(listViewFiles_);
  // With no entry in the file yet, the empty value reads as false and the pane starts hidden.
  const bool shown = QSettings(settingsFile_, QSettings::IniFormat).value(PreviewKey).toBool();
  preview_->setVisible(shown);
  // Must come before the connection below. Otherwise a pane remembered as shown would call
  // ResizeControls from here, while the status bar it measures has not been made.
  menus_.viewPreview->setChecked(shown);
  connect(menus_.viewPreview, &QAction::toggled, this, [this](bool on) {
    preview_->setVisible(on);
    ResizeControls();
    QSettings(settingsFile_, QSettings::IniFormat).setValue(PreviewKey, on);
  });
}

// Places the list and the preview by hand, since no layout does it. At scale 1 a window 762 wide
// gives the pane min(254, 240) = 240 and the list 522; at 600 wide the third wins and the pane
// gets 200. A minimized window is skipped, as changeEvent calls this again when it is restored.
// isHidden is asked rather than isVisible, which is false for a pane whose window is not shown
// yet.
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

// Restoring the window from minimized changes its state, and the layout skipped meanwhile is made
// up for here.
void frmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) ResizeControls();
}

// Returning true ends the event here, so the widget it was meant for does not see it; everything
// else goes on to the base class.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listViewFiles_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      // The selection is settled before the menu opens, so its commands act on the row under the
      // mouse.
      SelectRowUnderMouse(mouse->position().toPoint());
      ShowListMenu(mouse->globalPosition().toPoint());
      return true;
    }
  }
  // Escape is taken only while there is text to clear. In an empty field it passes on with its
  // usual meaning.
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

// The menu key and Shift+F10 are the keyboard's ways to ask for a context menu. They are caught
// here because the list's context menu policy suppresses the usual event.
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
  // A press on empty space, or on a row already selected, changes nothing, so a selection of
  // several rows survives the right click.
  if (!index.isValid() || listViewFiles_->selectionModel()->isRowSelected(index.row())) return;
  listViewFiles_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void frmMain::ShowListMenu(const QPoint& globalPosition) {
  // Set right before the menu opens, as rows may have come or gone since. The count is that of the
  // whole listing, not of the filtered rows.
  menus_.pupmnuDelete->setEnabled(!running_ && model_->rowCount() > 0);
  menus_.listviewMenu->popup(globalPosition);
}

void frmMain::ShowListMenuAtCurrentRow() {
  // From the keyboard the menu opens at the current row, or at the top of the list.
  const QRect cell = listViewFiles_->visualRect(listViewFiles_->currentIndex());
  const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
  ShowListMenu(listViewFiles_->viewport()->mapToGlobal(at));
}

void frmMain::ShowHeaderMenu(const QPoint& globalPosition) {
  // The flag is true for a listing made by Open while no run is going on, the same conditions
  // ShowQuantityInListing checks before it reads the assembly again.
  columns_->Popup(globalPosition, openListing_ && !running_);
}

void frmMain::ShowChosenColumnsInListing() {
  // During a run the choice waits for the next one: the collection is still being filled.
  if (running_ || !AllFiles || AllFiles->Count() == 0) return;
  std::size_t problems = 0;
  ProblemNotes notes;
  bool stopped = false;
  // The documents are read off the window's thread; a choice made meanwhile is taken after.
  for (std::vector<std::string> chosen = ListingColumns(); !stopped;) {
    // Filled inside the work that RunAnswer runs. If that throws, the function returns before the
    // value is used, so the listing stays as it was.
    std::optional<PropertyColumnCells> read;
    try {
      RunAnswer([&](RunHooks& hooks) {
        read = ReadPropertyColumns(
            ApprenticeServer.get(), *AllFiles, chosen,
            [&](const std::string& file, const std::string& problem) {
              ++problems;
              notes.Note(file, problem);
            },
            [&](std::size_t) { hooks.Document(); }, hooks.Stop());
      }, "Reading properties . . .");
    } catch (const std::exception& e) {
      CloseIfRequested();
      dialogs_->ShowMessage(Utf8ToLocale(e.what()), MessageIcon::Exclamation);
      return;
    }
    // Taken after the run because RunAnswer clears StopSearch when it starts. A stop ends the
    // loop, but what was read up to then is still applied below.
    stopped = StopSearch;
    // The list displays this same collection, so the records and columns are altered inside the
    // model's Change rather than behind its back.
    model_->Change([&] {
      ApplyPropertyColumns(*AllFiles, std::move(*read));
      AllFiles->SetPropertyColumns(AllFiles->PropertyColumns(), leadingColumns_);
    });
    // A column chosen during the run came back here through PropertiesChanged and was dropped
    // because running_ was set. Comparing finds it: with Title read and Title and Author chosen
    // now, the loop reads once more for both, and ends when the two lists agree.
    std::vector<std::string> now = ListingColumns();
    if (now == chosen) break;
    chosen = std::move(now);
  }
  SetColumnWidths();
  // The last saved report lacks these columns, so the listing counts as unsaved again.
  SetSaved(false);
  if (problems > 0) {
    dialogs_->ShowMessageWithDetails("The properties of " + std::to_string(problems) +
                                         (problems == 1 ? " document" : " documents") +
                                         " could not be read.",
                                     notes.TakeDetails());
  }
  CloseIfRequested();
}

// Has three outcomes: during a run the close is put off, an unsaved listing the user wants to keep
// cancels it, and otherwise the shared collection, server and document are released.
void frmMain::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run unwinds first; the command that started it closes the window afterwards.
    StopSearch = true;
    // CloseIfRequested picks this up once the run has returned, so each command that starts a run
    // has to call it at the end.
    closeRequested_ = true;
    event->ignore();
    return;
  }
  // Cancel, or a save that did not happen, keeps the window and its rows.
  if (!OfferSaveIfUnsaved()) {
    event->ignore();
    return;
  }
  // The list lets go of the listing before it is emptied.
  model_->Clear();
  ResetFiles();
  event->accept();
  AllFiles.reset();
  ApprenticeServer.reset();
  CurrentDocument.reset();
}

void frmMain::CloseIfRequested() {
  if (!closeRequested_) return;
  // Cleared before close(), which enters closeEvent again. If the user answers Cancel there, no
  // old request is left to close the window after a later run.
  closeRequested_ = false;
  close();
}

// True means the caller may replace or drop the rows: they were saved, the user gave them up, or
// there was nothing to save.
bool frmMain::OfferSaveIfUnsaved() {
  if (!HasUnsavedRows()) return true;
  switch (AskSaveListing()) {
    case Answer::Yes:
      Save();
      // Save can be cancelled or fail, so the answer is saved_ rather than true.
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

// An empty listing has nothing to lose and does not count as unsaved, whatever saved_ says.
bool frmMain::HasUnsavedRows() const { return !saved_ && AllFiles && AllFiles->Count() > 0; }

// The way to change saved_, so that the mark in the title follows it.
void frmMain::SetSaved(bool saved) {
  saved_ = saved;
  ShowModified();
}

void frmMain::ShowModified() { setWindowModified(HasUnsavedRows()); }

void frmMain::New() {
  if (!OfferSaveIfUnsaved()) return;
  // The list lets go of the listing before it is emptied.
  model_->Clear();
  ResetFiles();
  SetCaption(UnnamedCaption);
  SetFileMenuState(false);
  menus_.editStop->setEnabled(false);
  WriteLoadTexts();
  // With no rows left HasUnsavedRows is false, so this clears the mark in the title instead of
  // setting it.
  SetSaved(false);
}

// The save is offered before the file is chosen. A cancelled file dialog then leaves the current
// rows as they are, since the listing is replaced no earlier than RunListing.
void frmMain::Open() {
  if (!OfferSaveIfUnsaved()) return;
  OpenFileRequest request;
  request.title = "Inventor File Selection";
  request.filters = {"Assembly File (*.iam)", "Drawing File (*.idw)"};
  request.defaultSuffix = "iam";
  request.initialFolder = StartFolder(folders_->Folder(RememberedFolders::Document));
  const std::string name = dialogs_->AskOpenFileName(request);
  if (name.empty()) {
    dialogs_->ShowMessage("No file selected.");
    return;
  }
  OpenDocument(name);
}

// Also used by ShowQuantityInListing, which passes openFileName_ itself; the assignment then
// changes nothing. The name must be set before RunListing, which takes the path from it in this
// mode.
void frmMain::OpenDocument(const std::string& path) {
  folders_->Remember(RememberedFolders::Document, FolderOf(path));
  openFileName_ = path;
  RunListing("OPEN");
  SetSaved(false);
  SetFileMenuState(true);
  CloseIfRequested();
}

void frmMain::Save() {
  // Without a written report the flag keeps its value, which is what OfferSaveIfUnsaved relies on.
  if (SaveListing(*dialogs_, *this, DefaultReportName, writers_)) SetSaved(true);
}

void frmMain::SaveAs() {
  const std::string name = AskSaveFileName(*dialogs_, *this, DefaultReportName);
  if (name.empty()) return;
  // A failed write keeps the listing unsaved, so nothing discards it without asking.
  if (WriteReport(*dialogs_, *this, name, writers_)) SetSaved(true);
}

void frmMain::Exit() { close(); }

// Only raises the flag; the run notices it and ends by itself. It serves the work started through
// RunAnswer as well, whose hooks point at the same flag.
void frmMain::StopGlobalPartSearch() { StopSearch = true; }

void frmMain::GlobalPartSearch() {
  // A stop left over from an earlier run must not end this search, nor make RunListing report it
  // as stopped.
  StopSearch = false;
  if (!OfferSaveIfUnsaved()) return;
  searchPath_ =
      AskSearchFolder(*dialogs_, StartFolder(folders_->Folder(RememberedFolders::Search)));
  if (searchPath_.empty()) {
    dialogs_->ShowMessage("You have not specified the Path !");
    return;
  }
  folders_->Remember(RememberedFolders::Search, searchPath_);
  statusBar1_->SetPathText(FromFileName("Searchpath: " + searchPath_ + Blanks39));
  SetCaption(UnnamedCaption);
  SetFileMenuState(true);
  menus_.editStop->setEnabled(true);
  // During the search the path gets nearly the whole width, 752 of 762, and the other two fields
  // make way. ShowProgress, ShowListing and ShowRunTime bring them back.
  statusBar1_->SetPathFixedWidth(InnerWidth() - 10);
  statusBar1_->SetTimeVisible(false);
  statusBar1_->SetCountVisible(false);
  RunListing("SEARCH");
  SetSaved(false);
  // SetRunning does not touch this item, so it is switched off by hand once the search is over.
  menus_.editStop->setEnabled(false);
  CloseIfRequested();
}

void frmMain::Info() {
  dialogs_->ShowMessage(
      "Vellum\nVersion 1.0\nCopyright (c) 2026 The Vellum developers. All rights reserved.");
}

void frmMain::Delete() {
  // A run may be reading the records.
  if (running_) return;
  DeleteSelectedRows(*listViewFiles_);
  // Counted after the deletion, which takes the records out of the collection along with the rows.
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
  // With no row selected the clipboard keeps what it had.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void frmMain::GridlinesOn() {
  listViewFiles_->setShowGrid(true);
  menus_.pupmnuGridOn->setChecked(true);
}

void frmMain::GridlinesOff() {
  listViewFiles_->setShowGrid(false);
  menus_.pupmnuGridOff->setChecked(true);
}

// Runs one Open or search from an empty list to the finished one: it describes the run in a
// request, lets the gathering fill AllFiles, settles the columns, and then shows rows, time and
// problems. The caller sets the path for the mode beforehand, openFileName_ for Open and
// searchPath_ for a search.
void frmMain::RunListing(const std::string& mode) {
  model_->Clear();
  ListingRequest request;
  request.mode = ListingModeOf(mode);
  const bool documentMode = request.mode == ListingMode::Open;
  // ShowListing prints searchPath_, so an opened document takes that place in the status bar.
  if (documentMode) searchPath_ = openFileName_;
  request.path = searchPath_;
  request.errorLogPath = logFolder_ + "/Error.log";
  request.propertyColumns = columns_->Properties();
  // Quantities come from an assembly's placements, so a folder search does not ask for them even
  // when the column is chosen.
  request.quantities = documentMode && columns_->Quantity();

  // The clock stops while a dialog is up: a message, or a save during the run.
  const auto start = now_();
  // TimeShown runs on over the window's whole life, so the difference is what counts. If 20
  // seconds pass while it goes from 5 to 8, the run took 17.
  const auto shownBefore = timedDialogs_->TimeShown();
  countingProgress_ = !documentMode;
  shownCount_ = 0;
  SetRunning(true);
  const ListingOutcome outcome = RunWindowListing(
      gathering_, request, *statusBar1_, [this] { ShowProgress(); },
      [this] {
        // Handling events here keeps the window alive during the run and lets Stop or a close
        // request in. It is also why commands can arrive midway and SetRunning has to block them.
        ShowProgress();
        QCoreApplication::processEvents();
      });
  SetRunning(false);
  countingProgress_ = false;
  // The lines below use the collection without asking again, so one must exist even if the
  // gathering left none.
  if (!AllFiles) ResetFiles();
  // The listing's columns are those it was read with, in the list and in every report of it.
  openListing_ = documentMode;
  fixedColumns_.clear();
  // Taken from the request rather than from columns_, whose setting may have changed during the
  // run.
  if (request.quantities) fixedColumns_.push_back("Quantity");
  leadingColumns_ = 0;
  AllFiles->SetPropertyColumns(ListingColumns());
  // The user learns why the listing is short before it appears.
  if (outcome.failure) dialogs_->ShowMessage(*outcome.failure);

  ShowListing();
  const std::chrono::duration<float> elapsed =
      now_() - start - (timedDialogs_->TimeShown() - shownBefore);
  ShowRunTime(elapsed.count(), !documentMode && StopSearch);
  // Must follow ShowListing, which writes the plain count that this may replace.
  if (documentMode) ShowMissingCount();
  // Last, so the rows and the time are already there behind the message.
  ShowProblemMessage(outcome);
}

void frmMain::ShowProblemMessage(const ListingOutcome& outcome) {
  if (outcome.problemText.empty()) return;
  if (outcome.problemDetails.empty()) {
    dialogs_->ShowMessage(outcome.problemText);
  } else {
    dialogs_->ShowMessageWithDetails(outcome.problemText, outcome.problemDetails);
  }
}

// The columns the kind of listing brings come before the chosen ones: Level and Via with Title
// chosen give Level, Via, Title.
std::vector<std::string> frmMain::ListingColumns() const {
  std::vector<std::string> names = fixedColumns_;
  const std::vector<std::string>& chosen = columns_->Properties();
  names.insert(names.end(), chosen.begin(), chosen.end());
  return names;
}

void frmMain::ShowQuantityInListing() {
  // The quantities come from the assembly's own placements: its listing is read again.
  if (!openListing_ || running_ || openFileName_.empty()) return;
  if (!OfferSaveIfUnsaved()) return;
  OpenDocument(openFileName_);
}

// Lists the documents in a project folder that use the current row's document. The old listing
// stays in place until the answer is there, so a cancelled dialog or a failed run loses nothing.
void frmMain::WhereUsed() {
  const std::string part = CurrentRowDocument(*listViewFiles_);
  if (part.empty() || running_) return;
  // Its users replace the listing shown.
  if (!OfferSaveIfUnsaved()) return;
  // Before one is remembered, the part's own folder: a project holds its parts.
  const std::string& project = folders_->Folder(RememberedFolders::Project);
  const std::string folder = dialogs_->AskFolder("Where Used: the project folder",
                                                 project.empty() ? FolderOf(part) : project);
  if (folder.empty()) return;
  folders_->Remember(RememberedFolders::Project, folder);

  const auto start = now_();
  const auto shownBefore = timedDialogs_->TimeShown();
  AnswerOutcome outcome;
  try {
    RunAnswer([&](RunHooks& hooks) {
      ProjectOptions options;
      options.propertyColumns = columns_->Properties();
      hooks.Into(options);
      outcome = ListUsers(part, folder, options);
    });
  } catch (const std::exception& e) {
    // A thrown error is turned into the outcome's own problem, so both kinds of failure take the
    // one path below.
    outcome.problem = e.what();
  }
  if (outcome.problem) {
    CloseIfRequested();
    dialogs_->ShowMessage(Utf8ToLocale(*outcome.problem), MessageIcon::Exclamation);
    return;
  }
  // The list lets go of the old collection before AllFiles is replaced.
  model_->Clear();
  AllFiles = outcome.files;
  openListing_ = false;
  fixedColumns_ = {"Level", "Via"};
  // Must match the number of names in fixedColumns_; ShowChosenColumnsInListing passes it on when
  // it changes the columns of this listing.
  leadingColumns_ = 2;
  searchPath_ = folder;
  SetCaption(UnnamedCaption);
  ShowListing();
  const std::chrono::duration<float> elapsed =
      now_() - start - (timedDialogs_->TimeShown() - shownBefore);
  // The flag still belongs to this run, as RunAnswer cleared it at the start.
  ShowRunTime(elapsed.count(), StopSearch);
  SetSaved(false);
  SetFileMenuState(true);
  ShowProblemMessage(outcome.problems);
  CloseIfRequested();
}

void frmMain::BillOfMaterials() {
  OpenFileRequest request;
  request.title = "Bill of Materials";
  request.filters = {"Assembly File (*.iam)"};
  request.defaultSuffix = "iam";
  request.initialFolder = StartFolder(folders_->Folder(RememberedFolders::Document));
  const std::string name = dialogs_->AskOpenFileName(request);
  if (name.empty()) return;
  folders_->Remember(RememberedFolders::Document, FolderOf(name));
  // RunAnswer is handed over so that the work gets the same stop flag, blocked menus and progress
  // as the window's own runs. The listing is not replaced here, so no save is offered.
  ShowBillOfMaterials(this, *dialogs_, name, [this](const AnswerWork& work) { RunAnswer(work); });
  CloseIfRequested();
}

void frmMain::AuditProject() {
  ShowProjectAudit(this, *dialogs_, [this](const AnswerWork& work) { RunAnswer(work); });
  CloseIfRequested();
}

void frmMain::ReleaseCensus() {
  ShowReleaseCensus(this, *dialogs_, [this](const AnswerWork& work) { RunAnswer(work); });
  CloseIfRequested();
}

// Runs work with the menus blocked and Stop enabled, and passes its exceptions on to the caller.
// StopSearch is cleared before the hooks are made from it, or an earlier stop would end this run
// at once.
void frmMain::RunAnswer(const AnswerWork& work, const QString& doing) {
  StopSearch = false;
  RunHooks hooks(&StopSearch, answerFolders_);
  SetRunning(true);
  menus_.editStop->setEnabled(true);
  // The exception is held until the menus are back and running_ is off. Thrown straight through,
  // it would leave the window blocked as if the run were still going.
  std::exception_ptr failure;
  try {
    RunShowingProgress(*statusBar1_, hooks, [&] { work(hooks); }, doing);
  } catch (...) {
    failure = std::current_exception();
  }
  menus_.editStop->setEnabled(false);
  SetRunning(false);
  if (failure) std::rethrow_exception(failure);
}

// Puts AllFiles, which must be set, into the list. The widths are set after Show because the
// columns may differ from the last listing's.
void frmMain::ShowListing() {
  model_->Show(AllFiles);
  SetColumnWidths();
  // Undoes the fixed width GlobalPartSearch gave the path for the time of the search.
  statusBar1_->SetPathFitToText();
  statusBar1_->SetPathText(FromFileName("Searchpath: " + searchPath_ + Blanks39));
  statusBar1_->SetCountVisible(true);
  statusBar1_->SetCountText(QString("Files found:%1").arg(AllFiles->Count()));
}

void frmMain::ShowMissingCount() {
  // References that lead to no file are what an Open is usually for.
  std::size_t missing = 0;
  // Records count from 1, so the last index is the count itself.
  for (std::size_t i = 1; i <= AllFiles->Count(); ++i) {
    // The comparison adds 1 for a missing document and 0 otherwise.
    missing += AllFiles->Item(i)->HealthStatus() == "DeletedHealth";
  }
  // With nothing missing the plain count from ShowListing stays. Otherwise it becomes, say, "12
  // documents, 3 missing".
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

// Called over and over during a run, so it writes only when the count has moved. The visibility
// check lets the first call through at a count of 0, when GlobalPartSearch has just hidden the
// field. An Open shows no running count.
void frmMain::ShowProgress() {
  if (!countingProgress_ || !AllFiles) return;
  const std::size_t count = AllFiles->Count();
  if (count == shownCount_ && statusBar1_->CountVisible()) return;
  shownCount_ = count;
  statusBar1_->SetCountVisible(true);
  statusBar1_->SetCountText(QString("Files found:%1").arg(count));
}

}  // namespace vellum
