// The main window driven through its menus, with scripted dialogs, gathering and server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <fstream>

#include "Fakes.h"
#include "ScriptedDialogs.h"
#include "TestGlobals.h"
#include "XlsTestSupport.h"
#include "app/FilesTableModel.h"
#include "app/ProgramFolder.h"
#include "app/SearchTime.h"
#include "app/ShownRows.h"
#include "app/StatusBar.h"
#include "app/frmMain.h"
#include "core/Error.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/DocumentProperties.h"
#include "records/Files.h"

namespace vellum {
namespace {

using test::SaveAnswer;
using test::ScriptedDialogs;

// Makes the application object on the first call and hands out the same one afterwards.
// QApplication keeps references to argc and argv, so both are static and live as long as it does;
// it is not deleted here, which lets later tests reuse it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);  // the dialogs tests may have made it
  return *qApp;
}

// A server that opens nothing.
std::shared_ptr<test::FakeServer> WindowServer() {
  // Builds the server the fixture gives to the window by default. Its open hook throws
  // FileNotFound for whatever name it gets, so a property read through it counts as a document
  // that could not be read; AColumnChosenIsReadForTheListingShownAtOnce adds documents by path for
  // the case that works.
  auto server = std::make_shared<test::FakeServer>();
  server->startFolder = "/srv/cad/start";
  server->open = [](const std::string& name) -> std::shared_ptr<Document> {
    throw Error(ErrorNumber::FileNotFound, "cannot open " + name);
  };
  return server;
}

// A record whose nine texts name the field and the record: "Browser 3", "Name 3", ...
File Record(int id) {
  static const char* const prefixes[] = {"Browser", "Name",    "Path",      "Dirty",   "Health",
                                         "Compact", "Created", "LastSaved", "Internal"};
  std::vector<std::string> fields;
  // The inner brackets make a std::string of the blank and the number first. Without them prefix +
  // " " would add two character pointers, which does not compile.
  for (const char* prefix : prefixes) fields.push_back(prefix + (" " + std::to_string(id)));
  return test::MakeRecord(fields);
}

// One entry for each run of the scripted gathering, in order, so calls.size() tells how often the
// window really started a run. The mode is "OPEN" or "SEARCH", and panelWhileGathering is the text
// of the path panel just after the run announced its path.
struct GatheringCall {
  std::string mode, path, errorLogPath, panelWhileGathering;
};

// Runs a real frmMain over scripted services. A test queues the dialog answers it expects,
// triggers an action by its object name, and the window then calls the gathering made in Make,
// which fills the global AllFiles. The results are read back from the list's model, the status
// bar, AllFiles and the logs kept here. Answers must be queued before the trigger, since the whole
// command runs inside it.
class WindowTest : public ::testing::Test {
 protected:
  // The window is not made here but in Make, so a test can first replace the server, the writers
  // or the settings file. App comes first because widgets need an application object, and the
  // globals are reset because AllFiles, StopSearch and ApprenticeServer outlive a single test.
  void SetUp() override {
    App();
    ResetGlobals();
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the name, which works because TearDown deletes the folder after each.
    folder = std::filesystem::temp_directory_path() /
             ("vellum-window-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    settingsFile = folder / "vellum.conf";
    // Both writers only note the format and the file name, as in "excel /r/s.xls", and write
    // nothing to disk. Make copies them into the window's services, so a writer replaced later
    // takes effect with the next Make and not in a window already open.
    writers.excel = [this](const std::string& name, const ReportNotice&) {
      written.push_back("excel " + name);
    };
    writers.text = [this](const std::string& name, const ReportNotice&) {
      written.push_back("text " + name);
    };
  }
  // The window goes first because its services hold the address of dialogs and lambdas that use
  // this fixture. Only then are the shared globals cleared and the folder with its settings file
  // removed.
  void TearDown() override {
    window.reset();
    ResetGlobals();
    std::filesystem::remove_all(folder);
  }

  // Makes and shows a window over the fixture's services. Called without an argument it hands out
  // the fixture's server; a test passes its own function to make the start fail. A second call
  // builds the new window before the old one is released by the assignment, so tests that simulate
  // a restart call window.reset() first.
  frmMain& Make(std::function<std::shared_ptr<ApprenticeServerComponent>()> createServer = {}) {
    WindowServices services;
    services.dialogs = &dialogs;
    services.logFolder = folder.string();
    // Where the Open, folder and Save dialogs start until a folder has been remembered; several
    // tests expect exactly this path.
    services.saveFolder = "/srv/first-save";
    // The window's clock stands still unless a test moves clockNow, which makes the search times
    // exact: a gathering that adds 2500 ms is shown as 2.5 seconds.
    services.now = [this] { return clockNow; };
    services.settingsFile = settingsFile.string();
    services.writers = writers;
    services.createServer = createServer ? createServer : [this] { return server; };
    // Stands in for the real scan. It resets the listing, stores the options, announces the path,
    // notes what the panel then shows, and only after that adds records. The options are stored
    // before gatherBody runs because the bodies call onProgress, onFailure and the other callbacks
    // through lastOptions.
    services.gathering = [this](ListingMode mode, const std::string& path,
                                const ListingOptions& options) {
      ResetFiles();
      GatheringCall call{
          mode == ListingMode::Open ? "OPEN" : "SEARCH", path, options.errorLogPath, {}};
      lastOptions = options;
      // An empty std::function throws when called, hence the check. The panel text is read right
      // after this call, so it is the text the window sets in answer to it.
      if (options.onGathering) options.onGathering(path);
      call.panelWhileGathering = window->StatusBar1()->PathText().toStdString();
      // Noted before the body runs, so a body that throws still leaves its call in the log.
      calls.push_back(call);
      ListingResult result;
      // A gatherBody replaces the id list entirely and stays set for later runs; a test assigns
      // nullptr to go back to recordsToGather. With neither, the run ends with an empty listing.
      if (gatherBody) {
        result = gatherBody();
      } else {
        for (int id : recordsToGather) AllFiles->Add(Record(id));
      }
      return result;
    };
    window = std::make_unique<frmMain>(std::move(services));
    window->show();
    // Handles the show and layout events now, so geometry, column widths and panel sizes are
    // settled when the test reads them.
    QCoreApplication::processEvents();
    return *window;
  }

  // Looks an action up by its object name, not by its menu text. EXPECT is used since the ASSERT
  // macros work only in functions returning void; a wrong name shows up as a failure that prints
  // it.
  QAction* Action(const char* name) {
    auto* action = window->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  void Trigger(const char* name) { Action(name)->trigger(); }
  bool Enabled(const char* name) { return Action(name)->isEnabled(); }
  // Row and column count from 0 in the list as shown, that is after sorting and filtering, while
  // AllFiles->Item counts from 1 in the order of the listing. Without sorting or filter, row i is
  // Item(i + 1).
  QString Cell(int row, int column) {
    const auto* model = window->ListViewFiles()->model();
    return model->data(model->index(row, column)).toString();
  }
  // Counts the rows that pass the filter. AllFiles->Count() counts the whole listing, so the two
  // differ while a filter is set.
  int Rows() { return window->ListViewFiles()->model()->rowCount(); }

  // A Global Part Search of `folderPath` that gathers records 1..count.
  void Search(int count, const std::string& folderPath = "/data/parts") {
    // The ids matter only while gatherBody is empty. Tests with a body of their own call
    // Search(0), and the number is then ignored.
    recordsToGather.clear();
    for (int i = 1; i <= count; ++i) recordsToGather.push_back(i);
    // One folder is queued for the one picker the command opens. If the listing shown has unsaved
    // rows, the save question comes before the picker, and the caller must have queued its answer
    // as well.
    dialogs.folders.push_back(folderPath);
    Trigger("mnuToolsSearch");
  }

  std::filesystem::path folder;
  std::filesystem::path settingsFile;
  ScriptedDialogs dialogs;
  ReportWriters writers;
  std::vector<std::string> written;
  // Shared with the window, so a test can add documents to it or look at what was opened after the
  // window has taken it.
  std::shared_ptr<test::FakeServer> server = WindowServer();
  std::vector<int> recordsToGather;
  std::function<ListingResult()> gatherBody;
  std::vector<GatheringCall> calls;
  // A copy of the options of the latest run. During the run it gives the bodies the window's
  // callbacks; afterwards it shows which property columns were asked for.
  ListingOptions lastOptions;
  std::chrono::steady_clock::time_point clockNow{};
  // Declared last, so it is also destroyed first, before the members its services refer to.
  std::unique_ptr<frmMain> window;
};

// The path panel before any run: 23 characters of text and 40 blanks, 63 in all. After a run the
// path is followed by 39 blanks instead, so the two paddings must not be mixed up.
const std::string LoadPanel1 = "Searchpath: not defined" + std::string(40, ' ');

// The state of a window that has listed nothing: Save, Save As and Stop are off, no dialog has
// appeared, and AllFiles is still null rather than an empty listing.
TEST_F(WindowTest, LoadState) {
  frmMain& w = Make();
  // Qt replaces "[*]" in a window title with the mark for unsaved changes and hides it otherwise.
  // windowTitle() returns the raw text, and Caption() the text without the placeholder.
  EXPECT_EQ(w.windowTitle(), "Vellum - Unnamed[*]");
  EXPECT_EQ(w.Caption(), "Vellum - Unnamed");
  EXPECT_EQ(LoadPanel1.size(), 63u);
  EXPECT_EQ(w.StatusBar1()->PathText().toStdString(), LoadPanel1);
  EXPECT_EQ(w.StatusBar1()->TimeText(), "Search time: ");
  EXPECT_EQ(w.StatusBar1()->CountText(), "Number files: ");
  EXPECT_FALSE(Enabled("mnuFileSave"));
  EXPECT_FALSE(Enabled("mnuFileSaveAs"));
  EXPECT_FALSE(Enabled("mnuEditStop"));
  for (const char* name : {"mnuFileNew", "mnuFileOpen", "mnuFileExit", "mnuToolsSearch", "mnuInfo"})
    EXPECT_TRUE(Enabled(name)) << name;
  EXPECT_FALSE(w.ListViewFiles()->showGrid());
  EXPECT_TRUE(Action("pupmnuGridOff")->isChecked());
  EXPECT_FALSE(Action("pupmnuGridOn")->isChecked());
  EXPECT_EQ(
      dialogs.saveFilter,
      "Excel 2002 Format (*.xls)|*.xls|Vellum Format (*.vlm)|*.vlm|HTML Report (*.html)|*.html");
  // Filters count from 1 in the order of the text above: 1 is *.xls, 2 is *.vlm and 3 is *.html.
  // Later tests give the same numbers in their save answers.
  EXPECT_EQ(dialogs.SaveFilterIndex(), 1);
  EXPECT_EQ(ApprenticeServer, server);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(AllFiles, nullptr) << "no listing before the first reset";
  EXPECT_FALSE(w.Saved());
  EXPECT_EQ(w.SearchPath(), "");
}

// Compares the menus, shortcuts and list set-up with fixed texts. Separators are turned into "-",
// so their places are checked along with the order of the items.
TEST_F(WindowTest, MenusAndListAsBuilt) {
  frmMain& w = Make();
  QStringList titles;
  for (QAction* menu : w.menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Tools", "&?"}));
  EXPECT_EQ(Action("mnuViewPreview")->text(), "Preview");
  EXPECT_TRUE(Action("mnuViewPreview")->isCheckable());
  QStringList file;
  for (QAction* item : w.menuBar()->actions()[0]->menu()->actions())
    file << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(file, (QStringList{"&New", "&Open...", "&Save", "Save &As...", "-", "&Exit"}));
  EXPECT_EQ(Action("mnuFileNew")->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(Action("mnuFileSave")->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(Action("mnuToolsSearch")->shortcut(), QKeySequence("Ctrl+F"));
  EXPECT_EQ(Action("mnuEditStop")->text(), "St&op Global Part Search");
  EXPECT_EQ(Action("mnuToolsSearch")->text(), "Global Part Sea&rch...");
  EXPECT_EQ(Action("mnuInfo")->text(), "&Info...");
  QStringList popup;
  for (QAction* item : w.ListviewMenu()->actions())
    popup << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(popup, (QStringList{"&Delete", "Where Used...", "-", "&Gridlines"}));
  EXPECT_EQ(Action("pupmnuGridOn")->text(), "O&n");
  EXPECT_EQ(Action("pupmnuGridOff")->text(), "O&ff");

  const QTableView* list = w.ListViewFiles();
  const QStringList captions{"Browser name",    "File name",          "Path",
                             "Dirty",           "Health status",      "Compacted",
                             "Version created", "Version last saved", "Internal name"};
  const int widths[] = {120, 200, 64, 64, 64, 64, 100, 120, 120};
  // The widths are designed for 96 dots per inch. On a screen with 144 the scale is 1.5, and the
  // 120 of the first column becomes 180.
  const double scale = w.screen()->logicalDotsPerInch() / 96.0;
  // Stops here when the count is wrong, as the loop below indexes arrays of nine.
  ASSERT_EQ(list->model()->columnCount(), 9);
  const QFontMetrics header = list->horizontalHeader()->fontMetrics();
  for (int c = 0; c < 9; ++c) {
    SCOPED_TRACE(captions[c].toStdString());
    EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
    // The design width, or wider where the caption would be cut ("Health sta").
    const int text = header.horizontalAdvance(captions[c]);
    EXPECT_GE(list->columnWidth(c), qRound(widths[c] * scale));
    EXPECT_GT(list->columnWidth(c), text);
    // The exact width is required only where the design width is more than twice the caption, so
    // the caption cannot have widened the column. A caption of 50 pixels in a column of 120 must
    // leave it at 120; one of 70 in a column of 64 only has to end up wider than 70.
    if (qRound(widths[c] * scale) > 2 * text)
      EXPECT_EQ(list->columnWidth(c), qRound(widths[c] * scale));
  }
  EXPECT_TRUE(list->isSortingEnabled());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(list->horizontalHeader()->sectionsClickable());
  // The design size is 762 by 470 with the status bar inside it, so its height comes off the
  // central widget.
  EXPECT_EQ(w.centralWidget()->size(),
            QSize(qRound(762 * scale), qRound(470 * scale) - w.statusBar()->height()));
}

// A server that cannot be made must not keep the window from opening: one message is shown, the
// global server stays null, and the commands still work.
TEST_F(WindowTest, ServerFailureAtLoadIsShownAndWindowOpens) {
  frmMain& w = Make([]() -> std::shared_ptr<ApprenticeServerComponent> {
    // The text begins with a blank, and the message expected below has exactly one between its two
    // sentences.
    throw Error(ErrorNumber::NoConnection, " No reader here.");
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{
                                    "Can't start the Inventor Apprentice Server. No reader here."});
  EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::None);
  EXPECT_EQ(ApprenticeServer, nullptr);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.StatusBar1()->PathText().toStdString(), LoadPanel1);
  EXPECT_FALSE(Enabled("mnuFileSave"));

  // Open still offers its dialog.
  dialogs.openNames.push_back("");
  // The empty name queued above means the dialog was cancelled. The request itself is still kept
  // in lastOpen, so its start folder can be read.
  Trigger("mnuFileOpen");
  EXPECT_EQ(dialogs.lastOpen.initialFolder, "/srv/first-save");
}

TEST_F(WindowTest, SearchFillsRowsInCollectionOrderWithFinalTexts) {
  frmMain& w = Make();
  // This body runs in the middle of the command, inside Trigger, so it sees the window as the user
  // would during a search. The same items are checked again after the run, when most of them have
  // switched over.
  gatherBody = [this] {
    // The menu states while the run yields.
    EXPECT_FALSE(Enabled("mnuFileNew"));
    EXPECT_FALSE(Enabled("mnuFileOpen"));
    EXPECT_FALSE(Enabled("mnuToolsSearch"));
    EXPECT_TRUE(Enabled("mnuFileSave"));
    EXPECT_TRUE(Enabled("mnuFileSaveAs"));
    EXPECT_TRUE(Enabled("mnuEditStop"));
    EXPECT_EQ(window->Caption(), "Vellum - Unnamed");
    EXPECT_FALSE(window->StatusBar1()->TimeVisible());
    EXPECT_TRUE(window->StatusBar1()->CountVisible()) << "it counts the files found so far";
    EXPECT_EQ(window->StatusBar1()->CountText(), "Files found:0");
    EXPECT_FALSE(window->StatusBar1()->PathPanel().FitsText());
    // While its text need not fit, the panel asks for the width of the window less 10 pixels.
    EXPECT_EQ(window->StatusBar1()->PathPanel().sizeHint().width(), window->width() - 10);
    EXPECT_EQ(Rows(), 0) << "the list stays empty while gathering";
    // The ids are deliberately out of order. The rows below come out as 3, 1, 2, so a fresh list
    // follows the collection and is not sorted.
    for (int id : {3, 1, 2}) AllFiles->Add(Record(id));
    return ListingResult{};
  };
  dialogs.folders.push_back("/data/A");
  Trigger("mnuToolsSearch");

  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, "SEARCH");
  EXPECT_EQ(calls[0].path, "/data/A");
  EXPECT_EQ(calls[0].errorLogPath, folder.string() + "/Error.log");
  EXPECT_EQ(calls[0].panelWhileGathering, "Searching . . . /data/A");
  EXPECT_EQ(dialogs.Of("folder")[0].text, "Select Directory for search Inventor Files:");

  ASSERT_EQ(Rows(), 3);
  const int order[] = {3, 1, 2};
  const char* const prefixes[] = {"Browser", "Name",    "Path",      "Dirty",   "Health",
                                  "Compact", "Created", "LastSaved", "Internal"};
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 9; ++c) {
      EXPECT_EQ(Cell(row, c).toStdString(), prefixes[c] + (" " + std::to_string(order[row])));
    }
  }
  StatusBar& bar = *w.StatusBar1();
  EXPECT_EQ(bar.PathText().toStdString(), "Searchpath: /data/A" + std::string(39, ' '));
  EXPECT_TRUE(bar.PathPanel().FitsText());
  EXPECT_TRUE(bar.TimeVisible());
  EXPECT_TRUE(bar.CountVisible());
  // Accepts the number in whatever form the locale and the general format may give it, with a
  // decimal comma or an exponent such as 1.5E-05.
  EXPECT_TRUE(QRegularExpression("^Search time: [0-9][0-9.,E+-]* seconds $")
                  .match(bar.TimeText())
                  .hasMatch())
      << bar.TimeText().toStdString();
  // No blank follows the number after a run. After a delete there is one, as in "Files found:3 ",
  // and the tests keep the two forms apart.
  EXPECT_EQ(bar.CountText(), "Files found:3");
  EXPECT_EQ(w.SearchPath(), "/data/A");
  EXPECT_FALSE(w.Saved());
  EXPECT_TRUE(Enabled("mnuFileSave"));
  EXPECT_TRUE(Enabled("mnuFileSaveAs"));
  EXPECT_FALSE(Enabled("mnuEditStop"));
  EXPECT_TRUE(Enabled("mnuFileNew"));
  EXPECT_TRUE(Enabled("mnuFileOpen"));
  EXPECT_TRUE(Enabled("mnuToolsSearch"));
  EXPECT_TRUE(dialogs.Messages().empty());
}

// Runs one window through several outcomes and compares the single message at the end of each run.
// Unreadable files, unreadable properties, folders not listed and a log that could not be written
// each add their own wording to that one message.
TEST_F(WindowTest, AfterTheRunOneMessageTellsOfUnreadableFilesAndTheLog) {
  frmMain& w = Make();
  const std::string log = folder.string() + "/Error.log";
  const std::string logProblem = "Cannot write the error log \"" + log + "\": Permission denied";
  // What the scripted run reports and the message expected for it. The last two fields have
  // defaults, so cases about plain failures can leave them out.
  struct Case {
    int failures;
    bool logFails;
    std::string message;  // empty: none
    int propertyProblems = 0;
    std::size_t unlisted = 0;  // folders not listed, or only in part
  };
  const Case cases[] = {
      {0, false, ""},
      {1, false, "1 file or folder could not be read; see the error log \"" + log + "\"."},
      {3, false, "3 files or folders could not be read; see the error log \"" + log + "\"."},
      {2, true, "2 files or folders could not be read.\n" + logProblem},
      // Properties that could not be read are told apart from properties never filled in.
      {0, false,
       "The properties of 1 document could not be read; see the error log \"" + log + "\".", 1},
      {1, false,
       "1 file or folder could not be read, and the properties of 2 documents could not be read; "
       "see the error log \"" +
           log + "\".",
       2},
      // Folders the walk could not list leave no log line but are counted.
      {0, false, "2 folders could not be listed, or only in part.", 0, 2},
      {1, false,
       "1 file or folder could not be read; see the error log \"" + log +
           "\".\n1 folder could not be listed, or only in part.",
       0, 1},
  };
  for (const Case& c : cases) {
    dialogs.shown.clear();
    gatherBody = [&] {
      AllFiles->Add(Record(1));
      // Each call reports one unreadable file to the window, which does the counting; the result
      // returned below carries no number of failures.
      for (int i = 0; i < c.failures; ++i) lastOptions.onFailure({"/empty/x.ipt", "bad"});
      for (int i = 0; i < c.propertyProblems; ++i) {
        lastOptions.onPropertyProblem("/empty/p.ipt", "Damaged property set (dictionary)");
      }
      ListingResult result;
      // With a log problem the message must not send the user to the log. For two failures it
      // reads "2 files or folders could not be read." and then gives the problem on a line of its
      // own.
      if (c.logFails) result.logProblem = logProblem;
      result.unlistedFolders = c.unlisted;
      return result;
    };
    int rowsWhenShown = -1;
    // Called for each dialog and overwritten each time, so the value left after the run belongs to
    // the last one shown, the message.
    dialogs.onShow = [&](const test::Shown&) { rowsWhenShown = Rows(); };
    // From the second case on, the record of the case before is still listed and unsaved, so the
    // search asks first; false answers No. The first case has no listing and asks nothing.
    if (AllFiles && AllFiles->Count() > 0) dialogs.yesNo.push_back(false);
    Search(0, "/empty");
    EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:1");
    EXPECT_EQ(w.StatusBar1()->PathText().toStdString(),
              "Searchpath: /empty" + std::string(39, ' '));
    const auto messages = dialogs.Messages();
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << c.failures;
    EXPECT_EQ(messages[0], c.message);
    EXPECT_EQ(rowsWhenShown, 1) << "shown after the list is filled";
    // The log's path appears once.
    EXPECT_EQ(messages[0].find(log), messages[0].rfind(log));
  }
}

// Stop works by a shared flag: the menu item sets StopSearch, and the gathering looks at it
// between records. What was gathered up to then is listed like the result of a full run.
TEST_F(WindowTest, StopFromTheEventHookEndsTheRunWithWhatWasGathered) {
  frmMain& w = Make();
  gatherBody = [this] {
    for (int id = 1; id <= 100 && !StopSearch; ++id) {
      AllFiles->Add(Record(id));
      // The queued call does not run here but when onProgress lets the window handle its events.
      // So record 2 is added, the flag is set during the progress call, and the loop ends before
      // record 3, which leaves two rows.
      if (id == 2) {
        // The user chooses Stop while the scan lets the window process its events.
        QMetaObject::invokeMethod(Action("mnuEditStop"), &QAction::trigger, Qt::QueuedConnection);
      }
      lastOptions.onProgress();
    }
    return ListingResult{};
  };
  Search(0);
  // The flag stays set after the run, so clearing it is the task of the next search, as checked
  // below.
  EXPECT_TRUE(StopSearch);
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:2");
  EXPECT_FALSE(Enabled("mnuEditStop"));

  // The next search clears the request first.
  gatherBody = nullptr;
  // The two rows of the stopped run are unsaved, so the next search asks about them.
  dialogs.yesNo.push_back(false);
  Search(1);
  EXPECT_FALSE(StopSearch);
}

// A close in the middle of a run cannot take effect at once, since the gathering is still on the
// call stack. The window stays, asks the run to stop, and closes by itself when the run has
// unwound.
TEST_F(WindowTest, CloseDuringRunStopsThenClosesAfterAskingOnce) {
  frmMain& w = Make();
  bool visibleAfterClose = false;
  gatherBody = [&] {
    AllFiles->Add(Record(1));
    QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection);
    // Delivers the queued close. The window must still be visible on the next line, with
    // StopSearch set and no question asked.
    lastOptions.onProgress();
    visibleAfterClose = window->isVisible();
    EXPECT_TRUE(StopSearch);
    EXPECT_TRUE(dialogs.Of("question").empty()) << "nothing is asked while the run unwinds";
    return ListingResult{};
  };
  // For the one question that comes after the run, about the record it gathered.
  dialogs.yesNo.push_back(false);
  Search(0);
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_FALSE(w.isVisible());
  ASSERT_EQ(dialogs.Of("question").size(), 1u);
  // Closing gives up the shared listing and the server, not just the window.
  EXPECT_EQ(AllFiles, nullptr);
  EXPECT_EQ(ApprenticeServer, nullptr);
}

// Open and Search treat the caption differently: Open keeps the name of the report, so a later
// Save goes to that file, while Search sets it back to "Unnamed".
TEST_F(WindowTest, OpenListsReferencesAndKeepsTheCaption) {
  frmMain& w = Make();
  // Puts a report name into the caption as an earlier save would have, without running one.
  w.SetCaption("Vellum - /r/old-report.vlm");
  dialogs.filterIndex = 2;
  recordsToGather = {7, 8};
  dialogs.openNames.push_back("/cad/top.iam");
  Trigger("mnuFileOpen");

  EXPECT_EQ(dialogs.lastOpen.title, "Inventor File Selection");
  EXPECT_EQ(dialogs.lastOpen.initialFolder, "/srv/first-save") << "the documents folder at first";
  EXPECT_EQ(dialogs.lastOpen.filters,
            (std::vector<std::string>{"Assembly File (*.iam)", "Drawing File (*.idw)"}));
  EXPECT_EQ(dialogs.lastOpen.defaultSuffix, "iam");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, "OPEN");
  EXPECT_EQ(calls[0].path, "/cad/top.iam");
  EXPECT_EQ(calls[0].panelWhileGathering, "Searching . . . /cad/top.iam");
  EXPECT_EQ(w.SearchPath(), "/cad/top.iam");
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(w.StatusBar1()->PathText().toStdString(),
            "Searchpath: /cad/top.iam" + std::string(39, ' '));
  EXPECT_EQ(w.Caption(), "Vellum - /r/old-report.vlm");
  EXPECT_TRUE(Enabled("mnuFileSave"));
  EXPECT_FALSE(w.Saved());

  // Then the folder of the last document opened.
  dialogs.openNames.push_back("");
  // The caption names a file, so this saves to it without a dialog. The listing then counts as
  // saved and the Open below asks nothing.
  Trigger("mnuFileSave");  // so the next Open asks nothing
  Trigger("mnuFileOpen");
  // The start folder is the directory part of the last document, with its slash.
  EXPECT_EQ(dialogs.lastOpen.initialFolder, "/cad/");
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"No file selected."});
  EXPECT_EQ(Rows(), 2) << "a cancelled Open keeps the listing";
}

// An error from opening the document is shown before the list is filled, unlike the message about
// unreadable files, which comes afterwards. The dialog therefore sees 0 rows, and the one record
// gathered before the error is listed next.
TEST_F(WindowTest, OpenErrorIsShownThenTheGatheredRecordsAreListed) {
  frmMain& w = Make();
  gatherBody = [] {
    AllFiles->Add(Record(1));
    ListingResult result;
    result.openError = Error(ErrorNumber::FileNotFound, "sub.ipt: No such file or directory");
    return result;
  };
  int rowsWhenShown = -1;
  dialogs.onShow = [&](const test::Shown&) { rowsWhenShown = Rows(); };
  dialogs.openNames.push_back("/cad/broken.iam");
  Trigger("mnuFileOpen");
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"sub.ipt: No such file or directory"});
  EXPECT_EQ(dialogs.shown.back().icon, MessageIcon::None);
  EXPECT_EQ(rowsWhenShown, 0);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:1");
}

// Here the gathering throws instead of returning a result. The window shows the error text, lists
// what AllFiles holds by then and sets the menus back, so a failed run does not leave it stuck in
// the searching state.
TEST_F(WindowTest, AnErrorEscapingTheGatheringIsShownAndTheRunEnds) {
  frmMain& w = Make();
  gatherBody = []() -> ListingResult {
    AllFiles->Add(Record(1));
    throw Error(ErrorNumber::PathFileAccess, "Error.log: Input/output error");
  };
  Search(0);
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"Error.log: Input/output error"});
  EXPECT_EQ(Rows(), 1);
  EXPECT_TRUE(Enabled("mnuToolsSearch"));
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:1");
}

// The save question depends on there being something to lose: New asks nothing without a listing
// or with an empty one, and asks once when unsaved records are listed.
TEST_F(WindowTest, NewAsksOnlyForUnsavedRecords) {
  frmMain& w = Make();
  // AllFiles is null up to here; New leaves an empty listing in its place.
  Trigger("mnuFileNew");  // no listing yet
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_NE(AllFiles, nullptr);
  Trigger("mnuFileNew");  // an empty listing
  EXPECT_TRUE(dialogs.shown.empty());

  Search(3);
  dialogs.yesNo.push_back(false);
  Trigger("mnuFileNew");
  const auto questions = dialogs.Of("question");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, "Do you want to save ?");
  EXPECT_EQ(questions[0].title, "Current session not saved !");
  // The question is the last dialog shown, so answering No opens no save dialog.
  EXPECT_EQ(dialogs.shown.back().kind, "question");
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(AllFiles->Count(), 0u);
  EXPECT_FALSE(w.Saved());
  EXPECT_EQ(w.StatusBar1()->PathText().toStdString(), LoadPanel1);
  EXPECT_EQ(w.StatusBar1()->CountText(), "Number files: ");
  EXPECT_FALSE(Enabled("mnuFileSave"));
  EXPECT_FALSE(Enabled("mnuFileSaveAs"));
  // New empties the panel text but not the stored path, so the two disagree on purpose.
  EXPECT_EQ(w.SearchPath(), "/data/parts") << "New leaves the search path";

  // Yes runs the save flow first.
  Search(3);
  dialogs.yesNo.push_back(true);
  dialogs.saveAnswers.push_back({"/r/before-new.vlm", 2});
  Trigger("mnuFileNew");
  // New waited for the save: the listing was written under the name given, and only then was the
  // caption set back.
  EXPECT_EQ(written, std::vector<std::string>{"text /r/before-new.vlm"});
  EXPECT_EQ(w.Caption(), "Vellum - Unnamed");
  EXPECT_FALSE(w.Saved());
}

// Follows the saved flag through save, search and New. The question counts are running totals, so
// an unchanged number means that the command in between asked nothing.
TEST_F(WindowTest, SavedListingAsksNothingUntilTheNextSearch) {
  frmMain& w = Make();
  Search(2);
  // A save answer without a name stands for a cancelled dialog.
  dialogs.saveAnswers.push_back({std::nullopt});
  Trigger("mnuFileSave");
  EXPECT_FALSE(w.Saved()) << "a cancelled Save";
  dialogs.yesNo.push_back(false);
  Trigger("mnuFileNew");
  EXPECT_EQ(dialogs.Of("question").size(), 1u);

  // New has emptied the list, so this search needs no answer queued.
  Search(2);
  dialogs.saveAnswers.push_back({"/r/s.xls"});
  Trigger("mnuFileSave");
  EXPECT_TRUE(w.Saved());
  EXPECT_EQ(written, std::vector<std::string>{"excel /r/s.xls"});
  EXPECT_EQ(w.Caption(), "Vellum - /r/s.xls");
  Search(2);  // asks nothing: saved
  EXPECT_EQ(dialogs.Of("question").size(), 1u);
  // A search drops the report name, so the next Save will ask for one again.
  EXPECT_EQ(w.Caption(), "Vellum - Unnamed");
  EXPECT_FALSE(w.Saved());
  dialogs.yesNo.push_back(false);
  Trigger("mnuFileNew");
  EXPECT_EQ(dialogs.Of("question").size(), 2u);
}

// A report saved once gives its name to later saves, even after another document has been opened
// into the list.
TEST_F(WindowTest, OpenAfterSavedReportSavesToThatFile) {
  frmMain& w = Make();
  Search(2);
  dialogs.saveAnswers.push_back({"/r/team-a/list-1.vlm", 2});
  Trigger("mnuFileSaveAs");
  EXPECT_TRUE(w.Saved());
  recordsToGather = {5};
  dialogs.openNames.push_back("/cad/a.iam");
  Trigger("mnuFileOpen");
  EXPECT_TRUE(dialogs.Of("question").empty());
  EXPECT_EQ(w.Caption(), "Vellum - /r/team-a/list-1.vlm");
  Trigger("mnuFileSave");
  EXPECT_EQ(written,
            (std::vector<std::string>{"text /r/team-a/list-1.vlm", "text /r/team-a/list-1.vlm"}));
  // Two writes but one save dialog: the second Save took the name from the caption.
  EXPECT_EQ(dialogs.Of("save").size(), 1u);
  EXPECT_TRUE(w.Saved());

  // Save As with cancel changes nothing.
  dialogs.saveAnswers.push_back({std::nullopt});
  Trigger("mnuFileSaveAs");
  EXPECT_EQ(written.size(), 2u);
}

// Cancelling the folder picker keeps the rows and the panel texts but clears the stored search
// path and the stop flag. The gathering must not run, or it would reset the listing.
TEST_F(WindowTest, SearchWithPickerCancelledKeepsEverything) {
  frmMain& w = Make();
  Search(3, "/data/first");
  const QString path = w.StatusBar1()->PathText(), time = w.StatusBar1()->TimeText();
  dialogs.yesNo.push_back(false);
  dialogs.folders.push_back("");
  // Left set as if by an earlier stopped run. It is cleared even though the picker is cancelled.
  StopSearch = true;
  Trigger("mnuToolsSearch");
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"You have not specified the Path !"});
  EXPECT_EQ(dialogs.shown.back().icon, MessageIcon::None);
  EXPECT_EQ(w.SearchPath(), "");
  EXPECT_FALSE(StopSearch);
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(AllFiles->Count(), 3u);
  EXPECT_EQ(w.StatusBar1()->PathText(), path);
  EXPECT_EQ(w.StatusBar1()->TimeText(), time);
  // Still the one run from the start of the test.
  EXPECT_EQ(calls.size(), 1u);
}

// Deletes two rows that are not next to each other, where taking out the first shifts the second.
// List and AllFiles must lose the same records, and the listing is no longer saved.
TEST_F(WindowTest, DeleteRowsTwoAndFourOfFive) {
  frmMain& w = Make();
  Search(5);
  dialogs.saveAnswers.push_back({"/r/x.xls"});
  Trigger("mnuFileSave");
  ASSERT_TRUE(w.Saved());
  auto* selection = w.ListViewFiles()->selectionModel();
  // Rows 1 and 3 count from 0, so these are the second and the fourth, records 2 and 4. The Rows
  // flag selects whole rows although the index names one cell.
  for (int row : {1, 3}) {
    selection->select(w.ListViewFiles()->model()->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  Trigger("pupmnuDelete");
  ASSERT_EQ(Rows(), 3);
  ASSERT_EQ(AllFiles->Count(), 3u);
  const int kept[] = {1, 3, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Cell(i, 1).toStdString(), "Name " + std::to_string(kept[i]));
    EXPECT_EQ(AllFiles->Item(i + 1)->Name(), "Name " + std::to_string(kept[i]));
  }
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:3 ");
  EXPECT_FALSE(w.Saved());

  // Nothing selected: nothing removed, the texts and the flag still change.
  Trigger("pupmnuDelete");
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:3 ");

  w.ListViewFiles()->selectAll();
  Trigger("pupmnuDelete");
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(AllFiles->Count(), 0u);
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:0 ");
}

// Many gaps at once show whether the positions stay right during the removal: with each run of
// rows taken out, the rows below move up.
TEST_F(WindowTest, DeleteOfManyScatteredRowsKeepsRowsAndRecordsInStep) {
  frmMain& w = Make();
  Search(300);
  auto* selection = w.ListViewFiles()->selectionModel();
  QItemSelection rows;
  for (int row = 0; row < 300; row += 3) {  // every third row: 100 separate runs
    const QModelIndex index = w.ListViewFiles()->model()->index(row, 0);
    rows.select(index, index);
  }
  // One call with the whole selection, so the window sees a single change instead of one hundred.
  selection->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Trigger("pupmnuDelete");
  ASSERT_EQ(Rows(), 200);
  ASSERT_EQ(AllFiles->Count(), 200u);
  for (int i = 0; i < 200; ++i) {
    // Rows 0, 3, 6, ... held records 1, 4, 7, ..., so the ones left come in pairs. For i = 3 this
    // gives 1 * 3 + 1 + 2 = 6, and for i = 5 it gives 2 * 3 + 1 + 2 = 9.
    const int id = i / 2 * 3 + i % 2 + 2;  // records 2, 3, 5, 6, 8, ...
    EXPECT_EQ(Cell(i, 1).toStdString(), "Name " + std::to_string(id));
    EXPECT_EQ(AllFiles->Item(i + 1)->Name(), "Name " + std::to_string(id));
  }
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:200 ");
}

// A right press first settles the selection and then opens the pop-up, so its Delete acts on the
// row under the mouse, or on the whole selection when that row is part of it.
TEST_F(WindowTest, RightButtonOverTheListOpensThePopup) {
  frmMain& w = Make();
  QWidget* viewport = w.ListViewFiles()->viewport();
  const auto press = [&](Qt::MouseButton button, int row = 0) {
    const QRect cell = w.ListViewFiles()->visualRect(w.ListViewFiles()->model()->index(row, 0));
    // With no rows the cell has no valid rectangle, and a fixed point near the corner is pressed
    // instead.
    const QPointF local = cell.isValid() ? QPointF(cell.center()) : QPointF(20, 20);
    QMouseEvent event(QEvent::MouseButtonPress, local, viewport->mapToGlobal(local), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
    QCoreApplication::processEvents();
  };
  press(Qt::LeftButton);
  EXPECT_FALSE(w.ListviewMenu()->isVisible());
  press(Qt::RightButton);
  EXPECT_TRUE(w.ListviewMenu()->isVisible());
  EXPECT_FALSE(Action("pupmnuDelete")->isEnabled()) << "an empty list";
  // Hidden again before the next press, so that a later isVisible() tells of that press and not of
  // this one.
  w.ListviewMenu()->hide();

  Search(4);
  const auto selected = [&] {
    std::vector<int> rows;
    for (const QModelIndex& index : w.ListViewFiles()->selectionModel()->selectedRows())
      rows.push_back(index.row());
    // The selection model promises no order, so the rows are sorted before they are compared.
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  w.ListViewFiles()->selectRow(1);
  press(Qt::RightButton, 3);
  EXPECT_TRUE(w.ListviewMenu()->isVisible());
  EXPECT_TRUE(Action("pupmnuDelete")->isEnabled());
  EXPECT_EQ(selected(), std::vector<int>{3}) << "an unselected row is selected first";
  w.ListviewMenu()->hide();

  w.ListViewFiles()->selectAll();
  press(Qt::RightButton, 2);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3})) << "a selected row keeps the selection";
  w.ListviewMenu()->hide();

  // Row 0 is selected and row 3 pressed. Delete must take record 4, which leaves 1, 2 and 3; had
  // it used the old selection, row 2 would now show "Name 4".
  w.ListViewFiles()->selectRow(0);
  press(Qt::RightButton, 3);
  Trigger("pupmnuDelete");
  EXPECT_EQ(AllFiles->Count(), 3u);
  EXPECT_EQ(Cell(2, 1), "Name 3") << "Delete took the row under the mouse";
  w.ListviewMenu()->hide();
}

// The list's keys must do what its pop-up does: the menu key and Shift+F10 open it, Delete removes
// the selected rows, and Ctrl+C copies them with a header line.
TEST_F(WindowTest, TheListsKeysOpenThePopupDeleteAndCopy) {
  frmMain& w = Make();
  QTableView* list = w.ListViewFiles();
  list->setFocus();
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
    QTest::keyClick(list, key, modifiers);
    EXPECT_TRUE(w.ListviewMenu()->isVisible()) << key;
    w.ListviewMenu()->hide();
  }

  Search(4);
  dialogs.saveAnswers.push_back({"/r/x.xls"});
  Trigger("mnuFileSave");
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(Rows(), 4) << "nothing selected, nothing deleted";
  // A Delete key with nothing selected must not mark a saved listing as changed.
  EXPECT_TRUE(w.Saved());

  list->selectRow(2);
  // Row 0 is added after row 2, so the order of selecting differs from the order in the list. The
  // clipboard must follow the list.
  list->selectionModel()->select(list->model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  const QString header =
      "Browser name\tFile name\tPath\tDirty\tHealth status\tCompacted\tVersion created\t"
      "Version last saved\tInternal name\n";
  const auto row = [](int id) {
    QStringList cells;
    for (const char* prefix : {"Browser", "Name", "Path", "Dirty", "Health", "Compact", "Created",
                               "LastSaved", "Internal"})
      cells << QString("%1 %2").arg(prefix).arg(id);
    return cells.join('\t') + '\n';
  };
  EXPECT_EQ(QGuiApplication::clipboard()->text(), header + row(1) + row(3)) << "in list order";

  // Takes out rows 0 and 2, the ones just copied, which leaves records 2 and 4.
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, 1), "Name 2");
  EXPECT_EQ(Cell(1, 1), "Name 4");
  EXPECT_EQ(AllFiles->Count(), 2u);
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:2 ");
  EXPECT_FALSE(w.Saved());
}

TEST_F(WindowTest, CopyKeepsEachRowOnOneLine) {
  Make();
  gatherBody = [] {
    auto file = Record(1);
    // A tab would start another column and a line break another row where the text is pasted. Each
    // is copied as one blank.
    file.SetName("tab\there\nand a break");
    AllFiles->Add(std::move(file));
    return ListingResult{};
  };
  Search(0);
  window->ListViewFiles()->selectAll();
  window->ListViewFiles()->setFocus();
  QTest::keyClick(window->ListViewFiles(), Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 3);  // header, the row, and the empty text after the last line end
  EXPECT_EQ(lines[1].split('\t').size(), 9);
  EXPECT_EQ(lines[1].split('\t')[1], "tab here and a break");
}

// A tooltip appears only for a cell whose text does not fit, so hovering over short cells stays
// quiet.
TEST_F(WindowTest, ACellCutOffShowsItsWholeTextAsATooltip) {
  frmMain& w = Make();
  const std::string longName(200, 'n');
  gatherBody = [&] {
    auto file = Record(1);
    file.SetName(longName);
    AllFiles->Add(std::move(file));
    return ListingResult{};
  };
  Search(0);
  QTableView* list = w.ListViewFiles();
  const auto hover = [&](int column) {
    const QRect cell = list->visualRect(list->model()->index(0, column));
    // The event goes straight to the viewport, which is what a real hover leads to after its
    // delay, so the test need not wait.
    QHelpEvent event(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(list->viewport(), &event);
  };
  hover(0);  // "Browser 1" fits its column
  EXPECT_FALSE(QToolTip::isVisible());
  hover(1);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), longName);
  // The tooltip belongs to the whole program; left open, it would also count for the next test
  // that looks for one.
  QToolTip::hideText();
}

// Measures whether the texts of the time and count panels fit, at the normal width and in a narrow
// window of 400 pixels, with counts of growing length.
TEST_F(WindowTest, PanelsTwoAndThreeShowTheirWholeText) {
  frmMain& w = Make();
  StatusBar& bar = *w.StatusBar1();
  bar.SetTimeVisible(true);
  bar.SetCountVisible(true);
  for (int width : {w.width(), 400}) {
    w.resize(width, w.height());
    for (const char* count : {"Files found:392", "Files found:39200", "Files found:3920000 "}) {
      bar.SetTimeText("Search time: 1234.567 seconds ");
      bar.SetCountText(count);
      // The panels get their new sizes only when the layout events are handled.
      QCoreApplication::processEvents();
      for (const char* name : {"Panel2", "Panel3"}) {
        const auto* panel = bar.findChild<QLabel*>(name);
        ASSERT_NE(panel, nullptr);
        // Where QLabel draws: inside frame and margin, behind the indent it makes up for a frame.
        int indent = panel->indent();
        // A label with a frame and no indent of its own moves its text in by half the width of an
        // "x", less the margin. Leaving this out would overstate the room.
        if (indent < 0 && panel->frameWidth() > 0)
          indent = panel->fontMetrics().horizontalAdvance('x') / 2 - panel->margin();
        // With a contents width of 100, a margin of 2 and an indent of 3, the text has 100 - 4 - 3
        // = 93 pixels. An indent below zero counts as none.
        const int room = panel->contentsRect().width() - 2 * panel->margin() - std::max(0, indent);
        EXPECT_GE(room, panel->fontMetrics().horizontalAdvance(panel->text()))
            << name << " " << panel->text().toStdString() << " at width " << width;
      }
    }
  }
}

// Looks at the sizes held by the icon itself. Asking for a pixmap is not enough, since QIcon
// scales a larger picture down and would hide a missing small one.
TEST_F(WindowTest, TheWindowHasItsIcon) {
  frmMain& w = Make();
  const QList<QSize> sizes = w.windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_FALSE(ProgramIcon().pixmap(32, 32).isNull());
}

// During a search the count follows both callbacks: onProgress at records 2 and 4, and
// onGathering, called for a new folder, at record 5.
TEST_F(WindowTest, PanelThreeCountsThePartFilesFoundDuringTheRun) {
  frmMain& w = Make();
  std::vector<std::string> seen;
  gatherBody = [&] {
    for (int id = 1; id <= 5; ++id) {
      AllFiles->Add(Record(id));
      if (id % 2 == 0) {
        lastOptions.onProgress();
        seen.push_back(w.StatusBar1()->CountText().toStdString());
      }
    }
    lastOptions.onGathering("/data/parts/sub");
    seen.push_back(w.StatusBar1()->CountText().toStdString());
    return ListingResult{};
  };
  Search(0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Files found:2", "Files found:4", "Files found:5"}));
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:5");

  // Open does not yield, and leaves panel 3 to the end of its run.
  gatherBody = [&] {
    AllFiles->Add(Record(1));
    lastOptions.onProgress();
    seen.push_back(w.StatusBar1()->CountText().toStdString());
    return ListingResult{};
  };
  // The five records of the search are unsaved, so Open asks before its file dialog.
  dialogs.yesNo.push_back(false);
  dialogs.openNames.push_back("/cad/a.iam");
  Trigger("mnuFileOpen");
  // The progress call within Open left the count of the search in place; the panel changes to 1
  // when the run has ended.
  EXPECT_EQ(seen.back(), "Files found:5");
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:1");
}

// The time shown is that of the work, not of the user reading. The body takes 2.5 seconds, each
// dialog adds 100, and only the 2.5 may remain.
TEST_F(WindowTest, SearchTimeStopsWhileAMessageIsShown) {
  frmMain& w = Make();
  gatherBody = [this] {
    clockNow += std::chrono::milliseconds(2500);
    AllFiles->Add(Record(1));
    ListingResult result;
    result.openError = Error(ErrorNumber::FileNotFound, "sub.ipt: No such file or directory");
    return result;
  };
  dialogs.onShow = [this](const test::Shown&) { clockNow += std::chrono::seconds(100); };
  dialogs.openNames.push_back("/cad/broken.iam");
  Trigger("mnuFileOpen");
  EXPECT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_EQ(w.StatusBar1()->TimeText(), "Search time: 2.5 seconds ");
}

// A writer that throws must leave everything as before the save: not saved, caption unnamed, and
// an error message with a warning icon.
TEST_F(WindowTest, AFailedSaveLeavesTheListingUnsaved) {
  writers.text = [](const std::string& name, const ReportNotice&) {
    throw Error(ErrorNumber::PermissionDenied, "Cannot write the report \"" + name + "\"");
  };
  Make();
  // Both commands reach the same failure, since Save on an unnamed listing asks for a name just as
  // Save As does.
  for (const char* command : {"mnuFileSaveAs", "mnuFileSave"}) {
    if (AllFiles && AllFiles->Count() > 0) dialogs.yesNo.push_back(false);
    Search(2);
    dialogs.saveAnswers.push_back({"/r/read-only.vlm", 2});
    Trigger(command);
    EXPECT_FALSE(window->Saved()) << command;
    EXPECT_EQ(window->Caption(), "Vellum - Unnamed");
    EXPECT_EQ(dialogs.shown.back().icon, MessageIcon::Exclamation);
  }
  // So New asks before it discards the rows.
  const std::size_t questions = dialogs.Of("question").size();
  dialogs.yesNo.push_back(false);
  Trigger("mnuFileNew");
  EXPECT_EQ(dialogs.Of("question").size(), questions + 1);
}

// An extension that was typed wins over the filter, whatever its case; without one the filter
// decides and its extension is added to the name.
TEST_F(WindowTest, ATypedExtensionDecidesTheFormat) {
  Make();
  Search(1);
  // The typed name, the filter picked in the dialog, and the write expected. A filter of 0 leaves
  // the dialog's filter as the case before set it.
  struct Case {
    std::string typed;
    int filter;
    std::string written;
  };
  const Case cases[] = {
      {"/r/helios8.vlm", 1, "text /r/helios8.vlm"},
      {"/r/HELIOS8.XLS", 2, "excel /r/HELIOS8.XLS"},
      {"/r/VellumReport", 0, "text /r/VellumReport.vlm"},  // the filter picked last: 2
      {"/r/VellumReport", 1, "excel /r/VellumReport.xls"},
  };
  // The third case depends on the second: "/r/VellumReport" with filter 0 meets the filter 2
  // picked just before and is written as "text /r/VellumReport.vlm". The cases must keep their
  // order.
  for (const Case& c : cases) {
    written.clear();
    dialogs.saveAnswers.push_back({c.typed, c.filter});
    Trigger("mnuFileSaveAs");
    EXPECT_EQ(dialogs.lastSaveName, "VellumReport");
    EXPECT_EQ(written, std::vector<std::string>{c.written}) << c.typed;
    // The name starts after the first blank of the note: in "text /r/helios8.vlm" that blank is at
    // 4, and the name is taken from 5.
    EXPECT_EQ(window->Caption(), "Vellum - " + c.written.substr(c.written.find(' ') + 1));
  }
}

// Only a save that worked moves the start folder of the save dialog. A cancelled dialog or a
// failed write leaves it alone.
TEST_F(WindowTest, TheSaveDialogOpensWhereTheLastReportWasSaved) {
  Make();
  Search(1);
  dialogs.saveAnswers.push_back({std::nullopt});
  Trigger("mnuFileSaveAs");
  EXPECT_EQ(dialogs.lastSaveFolder, "/srv/first-save");
  dialogs.saveAnswers.push_back({"/r/team/week.vlm", 2});
  Trigger("mnuFileSaveAs");
  dialogs.saveAnswers.push_back({std::nullopt});
  Trigger("mnuFileSaveAs");
  EXPECT_EQ(dialogs.lastSaveFolder, "/r/team/");

  // A failed save does not move it.
  writers.text = [](const std::string&, const ReportNotice&) {
    throw Error(ErrorNumber::DiskFull, "disk full");
  };
  // The failing writer reaches the program only with a new window, as the old one holds its own
  // copy.
  window.reset();
  Make();
  dialogs.yesNo.push_back(false);
  Search(1);
  dialogs.saveAnswers.push_back({"/elsewhere/x.vlm", 2});
  Trigger("mnuFileSaveAs");
  dialogs.saveAnswers.push_back({std::nullopt});
  Trigger("mnuFileSaveAs");
  EXPECT_EQ(dialogs.lastSaveFolder, "/srv/first-save");
}

// A folder counts as an install location when its last part is exactly "bin". Names that merely
// begin with it, such as "bin-tools" or "binaries", do not count, nor does a build folder.
TEST(ProgramFolderTest, AnInstalledProgramHasNoFolderOfItsOwn) {
  const std::pair<const char*, bool> cases[] = {
      {"/usr/bin", true},
      {"/usr/local/bin", true},
      {"/home/ann/.local/bin", true},
      {"/opt/vellum/bin", true},
      {"/home/ann/vellum/build/src", false},
      {"/opt/bin-tools", false},
      {"/srv/binaries", false},
  };
  for (const auto& [folder, installed] : cases)
    EXPECT_EQ(IsInstallBinFolder(folder), installed) << folder;
}

// On and Off are a pair of choices and not one switch, so choosing On a second time leaves the
// grid on.
TEST_F(WindowTest, GridlinesOnTwiceThenOff) {
  frmMain& w = Make();
  Trigger("pupmnuGridOn");
  Trigger("pupmnuGridOn");
  EXPECT_TRUE(w.ListViewFiles()->showGrid());
  EXPECT_TRUE(Action("pupmnuGridOn")->isChecked());
  EXPECT_FALSE(Action("pupmnuGridOff")->isChecked());
  Trigger("pupmnuGridOff");
  EXPECT_FALSE(w.ListViewFiles()->showGrid());
  EXPECT_TRUE(Action("pupmnuGridOff")->isChecked());
  EXPECT_FALSE(Action("pupmnuGridOn")->isChecked());
}

TEST_F(WindowTest, ResizeLaysOutPanelAndList) {
  frmMain& w = Make();
  // A fixed status bar makes the sums below independent of the font and style.
  w.statusBar()->setFixedHeight(22);
  // The height without the menu bar is 600. Less the 22 of the status bar, the panel gets 578, and
  // the list inside it is 4 shorter, 574.
  w.resize(800, 600 + w.menuBar()->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(w.PBoxRight()->geometry(), QRect(0, 0, 800, 578));
  EXPECT_EQ(w.ListViewFiles()->geometry(), QRect(0, 0, 800, 574));

  w.showMinimized();
  QCoreApplication::processEvents();
  // Called by hand while minimized, when the window's size says nothing about the layout to come.
  // The panel must keep its old geometry.
  w.ResizeControls();
  EXPECT_EQ(w.PBoxRight()->geometry(), QRect(0, 0, 800, 578)) << "untouched while minimized";
  w.showNormal();
  w.resize(700, 400 + w.menuBar()->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(w.PBoxRight()->geometry(), QRect(0, 0, 700, 378));
  EXPECT_EQ(w.ListViewFiles()->geometry(), QRect(0, 0, 700, 374));
}

// Leaving by the Exit item asks about unsaved rows once, even though the close passes through the
// same check, and then gives up the shared objects.
TEST_F(WindowTest, CloseWithUnsavedRecordsAsksOnceAndCloses) {
  frmMain& w = Make();
  Search(2);
  dialogs.yesNo.push_back(false);
  Trigger("mnuFileExit");
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(dialogs.Of("question").size(), 1u);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(AllFiles, nullptr);
  EXPECT_EQ(ApprenticeServer, nullptr);
  EXPECT_EQ(CurrentDocument, nullptr);
}

TEST_F(WindowTest, InfoBox) {
  Make();
  Trigger("mnuInfo");
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  const std::string text = dialogs.Messages()[0];
  // Finding the text at position 0 means that the message starts with it.
  EXPECT_EQ(text.rfind("Vellum\nVersion 1.0\n", 0), 0u);
  // Two line ends and a longer text than the first two lines mean exactly one more line, without a
  // line end after it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_GT(text.size(), std::string("Vellum\nVersion 1.0\n").size());
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// The header menu's items by their texts, "-" for a separator.
QStringList MenuTexts(const QMenu& menu) {
  QStringList texts;
  for (QAction* item : menu.actions()) texts << (item->isSeparator() ? "-" : item->text());
  return texts;
}

// Finds an item by its exact text, with the "&" of its shortcut key. Items of custom columns come
// and go with the choice, so the tests look an item up again each time instead of keeping the
// pointer.
QAction* HeaderItem(const frmMain& w, const QString& text) {
  for (QAction* item : w.HeaderMenu()->actions()) {
    if (item->text() == text) return item;
  }
  ADD_FAILURE() << "no header menu item " << text.toStdString();
  return nullptr;
}

QStringList HeaderCaptions(const frmMain& w) {
  QStringList captions;
  // The captions come in the order of the model, which is also the order of a copied row.
  const auto* model = w.ListViewFiles()->model();
  for (int column = 0; column < model->columnCount(); ++column)
    captions << model->headerData(column, Qt::Horizontal).toString();
  return captions;
}

const QStringList NineCaptions{"Browser name",    "File name",          "Path",
                               "Dirty",           "Health status",      "Compacted",
                               "Version created", "Version last saved", "Internal name"};

QStringList NineAnd(const QStringList& properties) { return NineCaptions + properties; }

// The number at the end has no meaning for a text cell.
PropertyCell TextCell(const std::string& text) { return {PropertyCell::Kind::Text, text, 0}; }

// Records 1..count whose "Part Number" is "PN-<id>" and whose second column has a value in odd
// records only.
std::function<ListingResult()> RecordsWithProperties(int count) {
  // The count is captured by value because the function returned runs later, when the search is
  // triggered.
  return [count] {
    for (int id = 1; id <= count; ++id) {
      auto file = Record(id);
      // Cells belong to columns by position alone. The second one is shown under whatever column
      // was chosen second, "Supplier" in one test and "Mass" in another, and nullopt means that
      // the document has no value there.
      PropertyCells cells{TextCell("PN-" + std::to_string(id)), std::nullopt};
      if (id % 2 == 1) cells[1] = TextCell("Acme " + std::to_string(id));
      file.SetProperties(cells);
      AllFiles->Add(std::move(file));
    }
    return ListingResult{};
  };
}

// The menu is compared with the table of predefined properties itself, so a property added there
// is expected here in the same place. Apart from the custom entry, the items are check marks for
// the columns chosen.
TEST_F(WindowTest, TheHeaderMenuOffersThePredefinedPropertiesAndACustomOne) {
  frmMain& w = Make();
  QStringList expected;
  for (const PredefinedInfo& info : PredefinedProperties)
    expected << QString::fromStdString(std::string(info.name));
  expected << "-"
           << "&Custom property...";
  EXPECT_EQ(MenuTexts(*w.HeaderMenu()), expected);
  for (QAction* item : w.HeaderMenu()->actions()) {
    if (item->isSeparator()) continue;
    EXPECT_EQ(item->isCheckable(), item->text() != "&Custom property...")
        << item->text().toStdString();
    EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
  }
  EXPECT_EQ(HeaderCaptions(w), NineCaptions);

  // A right-click on the header opens it; the list's own pop-up stays closed.
  QHeaderView* header = w.ListViewFiles()->horizontalHeader();
  // A point 5 pixels into the second section, halfway down the header.
  const QPoint at(header->sectionPosition(1) + 5, header->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(header->viewport(), &event);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.HeaderMenu()->isVisible());
  EXPECT_FALSE(w.ListviewMenu()->isVisible());
  w.HeaderMenu()->hide();
}

// Follows two chosen columns from the header menu through the options of the run to the list, the
// clipboard and the tooltips.
TEST_F(WindowTest, TwoChosenColumnsAreReadListedCopiedAndShownWhole) {
  frmMain& w = Make();
  HeaderItem(w, "Part Number")->trigger();
  // The answer to the question asked by the custom entry on the next line.
  dialogs.texts.push_back("Supplier");
  HeaderItem(w, "&Custom property...")->trigger();
  ASSERT_EQ(dialogs.Of("text").size(), 1u);
  EXPECT_EQ(dialogs.Of("text")[0].title, "Custom property");
  EXPECT_EQ(w.ChosenColumns(), (std::vector<std::string>{"Part Number", "Supplier"}));
  EXPECT_TRUE(HeaderItem(w, "Part Number")->isChecked());
  EXPECT_TRUE(HeaderItem(w, "Supplier")->isChecked()) << "a chosen custom column is listed";

  gatherBody = RecordsWithProperties(3);
  Search(0);
  // The run is told the columns in the order they were chosen, and the listing keeps the same
  // order, which is what ties the cells to their captions.
  EXPECT_EQ(lastOptions.propertyColumns, (std::vector<std::string>{"Part Number", "Supplier"}));
  EXPECT_EQ(AllFiles->PropertyColumns(), lastOptions.propertyColumns);
  EXPECT_EQ(HeaderCaptions(w), NineAnd({"Part Number", "Supplier"}));
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(Cell(0, 8), "Internal 1") << "the nine stay first";
  EXPECT_EQ(Cell(1, 9), "PN-2");
  EXPECT_EQ(Cell(0, 10), "Acme 1");
  // A missing value is shown as an empty text and still takes its place, here and in a copied row.
  EXPECT_EQ(Cell(1, 10), "") << "no value";
  EXPECT_GT(w.ListViewFiles()->columnWidth(10), 0);

  QTableView* list = w.ListViewFiles();
  list->selectRow(1);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].split('\t').mid(9), (QStringList{"Part Number", "Supplier"}));
  // From the last fixed column on, the second record gives "Internal 2", "PN-2" and an empty
  // piece. Without that last tab, pasted columns would no longer line up.
  EXPECT_EQ(lines[1].split('\t').mid(8), (QStringList{"Internal 2", "PN-2", ""}));

  // A property value too long for its column shows whole as a tooltip.
  const std::string longValue(300, 'v');
  gatherBody = [&] {
    auto file = Record(1);
    file.SetProperties({TextCell(longValue), std::nullopt});
    AllFiles->Add(std::move(file));
    return ListingResult{};
  };
  dialogs.yesNo.push_back(false);
  Search(0);
  const QRect cell = list->visualRect(list->model()->index(0, 9));
  ASSERT_TRUE(cell.isValid());
  QHelpEvent hover(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
  QCoreApplication::sendEvent(list->viewport(), &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), longValue);
  QToolTip::hideText();
}

// A change of columns rebuilds the listing shown at once and also decides what the next run reads.
// Kept columns take their cells along to their new place.
TEST_F(WindowTest, AChangeOfColumnsAppliesToTheListingShownAndTheNextRun) {
  frmMain& w = Make();
  HeaderItem(w, "Part Number")->trigger();
  HeaderItem(w, "Mass")->trigger();
  // The choice is stored, but without a listing only the nine fixed columns are shown.
  EXPECT_EQ(HeaderCaptions(w), NineCaptions) << "no listing yet";
  gatherBody = RecordsWithProperties(2);
  Search(0);
  ASSERT_EQ(HeaderCaptions(w), NineAnd({"Part Number", "Mass"}));

  // The listing shown takes the choice at once: a column kept keeps its cells, a new one is read
  // (here from documents that cannot be opened: named, and the cells left empty).
  HeaderItem(w, "Part Number")->trigger();
  EXPECT_TRUE(dialogs.Messages().empty()) << "taking a column out reads nothing";
  // A new column makes the window read the two listed documents through the server, which can open
  // neither. The column appears all the same, with empty cells and one message for both.
  HeaderItem(w, "Description")->trigger();
  EXPECT_EQ(w.ChosenColumns(), (std::vector<std::string>{"Mass", "Description"}));
  EXPECT_EQ(HeaderCaptions(w), NineAnd({"Mass", "Description"}));
  EXPECT_EQ(AllFiles->PropertyColumns(), (std::vector<std::string>{"Mass", "Description"}));
  // "Mass" was column 10 and moved to 9 when "Part Number" went, and its cells moved with it.
  EXPECT_EQ(Cell(0, 9), "Acme 1");
  EXPECT_EQ(Cell(0, 10), "");
  EXPECT_EQ(dialogs.Messages(),
            std::vector<std::string>{"The properties of 2 documents could not be read."});

  dialogs.yesNo.push_back(false);
  Search(0);
  EXPECT_EQ(lastOptions.propertyColumns, (std::vector<std::string>{"Mass", "Description"}));
  EXPECT_EQ(HeaderCaptions(w), NineAnd({"Mass", "Description"}));

  dialogs.yesNo.push_back(false);
  Trigger("mnuFileNew");
  // New removes the columns from view but not from the choice, which is why both items can be
  // unchecked below.
  EXPECT_EQ(HeaderCaptions(w), NineCaptions);
  HeaderItem(w, "Mass")->trigger();
  HeaderItem(w, "Description")->trigger();
  // The gathering from above is still set and its records carry two cells each, but with no column
  // chosen nothing shows them.
  Search(2);
  EXPECT_TRUE(lastOptions.propertyColumns.empty());
  EXPECT_EQ(HeaderCaptions(w), NineCaptions) << "none chosen: the nine alone";
  EXPECT_EQ(Cell(1, 8), "Internal 2");
}

// Shows how a typed name becomes a column. Blanks around it go, an empty or repeated name changes
// nothing, and the prefix "custom:" is kept only where the name would otherwise mean a predefined
// property.
TEST_F(WindowTest, TheCustomPropertyQuestionNamesCustomColumns) {
  frmMain& w = Make();
  struct Case {
    std::string typed;
    std::vector<std::string> chosen;  // after the answer
  };
  const Case cases[] = {
      {"  Supplier ", {"Supplier"}},
      {"", {"Supplier"}},  // cancelled
      {"   ", {"Supplier"}},
      {"Title", {"Supplier", "custom:Title"}},  // the custom one, not the predefined
      {"custom:Cost Code", {"Supplier", "custom:Title", "Cost Code"}},
      {"Supplier", {"Supplier", "custom:Title", "Cost Code"}},  // chosen already
      {"A & B", {"Supplier", "custom:Title", "Cost Code", "A & B"}},
  };
  // The choice builds up over the cases, so each one is compared with all names accepted so far.
  for (const Case& c : cases) {
    dialogs.texts.push_back(c.typed);
    HeaderItem(w, "&Custom property...")->trigger();
    EXPECT_EQ(w.ChosenColumns(), c.chosen) << "typed \"" << c.typed << "\"";
  }
  EXPECT_FALSE(HeaderItem(w, "Title")->isChecked());
  // The menu text doubles the "&", since a single one would mark a shortcut key and vanish from
  // view.
  EXPECT_TRUE(HeaderItem(w, "A && B")->isChecked());
  // Unchecking a custom column also takes its item out of the menu, while a predefined one only
  // loses its check mark.
  HeaderItem(w, "custom:Title")->trigger();
  EXPECT_EQ(w.ChosenColumns(), (std::vector<std::string>{"Supplier", "Cost Code", "A & B"}));
  EXPECT_FALSE(MenuTexts(*w.HeaderMenu()).contains("custom:Title"));
}

// The choice survives the window by way of the settings file, which both windows share. It keeps
// the order of choosing, not the order of the menu.
TEST_F(WindowTest, ChosenColumnsAreRememberedBetweenRuns) {
  Make();
  HeaderItem(*window, "Material")->trigger();
  dialogs.texts.push_back("Supplier");
  HeaderItem(*window, "&Custom property...")->trigger();
  HeaderItem(*window, "Part Number")->trigger();
  window.reset();

  frmMain& w = Make();
  EXPECT_EQ(w.ChosenColumns(), (std::vector<std::string>{"Material", "Supplier", "Part Number"}));
  EXPECT_TRUE(HeaderItem(w, "Material")->isChecked());
  EXPECT_TRUE(HeaderItem(w, "Supplier")->isChecked());
  Search(1);
  EXPECT_EQ(lastOptions.propertyColumns, w.ChosenColumns());

  // Unchecking all of them is remembered too.
  for (const char* name : {"Material", "Supplier", "Part Number"}) HeaderItem(w, name)->trigger();
  window.reset();
  // An empty choice must be stored as such. If it were skipped, the three names from before would
  // come back.
  EXPECT_TRUE(Make().ChosenColumns().empty());
}

TEST_F(WindowTest, ASettingsFileOfOtherHandsIsReadAsNames) {
  {
    // The stream is closed at the end of this block, so the whole text is on disk before the
    // window reads it.
    std::ofstream out(settingsFile);
    out << "[General]\nPropertyColumns=part number, , MASS, Part Number, custom:title, Supplier, "
           "custom:Supplier\n";
  }
  frmMain& w = Make();
  // "part number" and "MASS" take their predefined spelling and the empty piece is dropped. The
  // second "Part Number" is a repeat. "custom:title" keeps its prefix because a predefined
  // property has that name, while "custom:Supplier" loses it and then repeats "Supplier".
  EXPECT_EQ(w.ChosenColumns(),
            (std::vector<std::string>{"Part Number", "Mass", "custom:title", "Supplier"}));
  std::filesystem::resize_file(settingsFile, 0);
  {
    std::ofstream out(settingsFile);
    // A file that is no proper settings file must keep neither the window from opening nor a
    // search from running. Which columns come out of it is left open.
    out << "\x01\xff[[garbage\nPropertyColumns=@Variant(\\0\\0\\0\\x7f)\n";
  }
  window.reset();
  Make();  // opens with whatever it could read
  Search(1);
  EXPECT_EQ(Rows(), 1);
}

TEST_F(WindowTest, ASettingsFileThatCannotBeWrittenIsToldOnceAndTheChoiceHolds) {
  test::WriteAll(folder / "not-a-folder", "x");
  // The path leads through an ordinary file, so no settings file can be created there, whatever
  // rights the user running the test has.
  settingsFile = folder / "not-a-folder" / "vellum.conf";
  frmMain& w = Make();
  HeaderItem(w, "Part Number")->trigger();
  HeaderItem(w, "Mass")->trigger();
  // Two changes of the choice both fail to be stored, but the user is told once.
  ASSERT_EQ(dialogs.Messages().size(), 1u);
  EXPECT_NE(dialogs.Messages()[0].find(settingsFile.string()), std::string::npos);
  EXPECT_EQ(w.ChosenColumns(), (std::vector<std::string>{"Part Number", "Mass"}));
  Search(1);
  EXPECT_EQ(lastOptions.propertyColumns, w.ChosenColumns());
}

// Writes a real .xls and has it read back by another program, so the file format itself is tested
// and not just the call.
TEST_F(WindowTest, AnXlsSavedFromTheWindowHoldsTheChosenColumns) {
  // The reader is an outside tool; where it is not installed the test is skipped with the reason.
  if (const std::string missing = test::XlrdMissing(); !missing.empty()) GTEST_SKIP() << missing;
  // Empty writers make the window use its built-in ones.
  writers = {};  // the program's own
  frmMain& w = Make();
  HeaderItem(w, "Part Number")->trigger();
  dialogs.texts.push_back("Supplier");
  HeaderItem(w, "&Custom property...")->trigger();
  gatherBody = RecordsWithProperties(3);
  Search(0);

  const std::filesystem::path xls = folder / "report.xls";
  dialogs.saveAnswers.push_back({xls.string(), 1});
  Trigger("mnuFileSave");
  ASSERT_TRUE(w.Saved()) << (dialogs.Messages().empty() ? "" : dialogs.Messages().back());

  test::Rows records;
  for (int id = 1; id <= 3; ++id) {
    std::vector<std::string> row;
    for (const char* prefix : {"Browser", "Name", "Path", "Dirty", "Health", "Compact", "Created",
                               "LastSaved", "Internal"})
      row.push_back(prefix + (" " + std::to_string(id)));
    row.push_back("PN-" + std::to_string(id));
    // Records without the second property are expected as an empty cell.
    row.push_back(id % 2 == 1 ? "Acme " + std::to_string(id) : "");
    records.push_back(row);
  }
  test::Rows expected = test::ExpectedSheet(records);
  // The first expected row holds the captions, which need the two chosen columns after the nine.
  expected[0].push_back("Part Number");
  expected[0].push_back("Supplier");
  const test::XlrdReport report = test::ReadWithXlrd(xls, expected);
  EXPECT_EQ(report.Value("cells"), "equal") << report.raw;
  // Nine fixed columns and two chosen ones.
  EXPECT_EQ(report.Value("cols"), "11") << report.raw;
}

// Seconds are written with at most seven significant digits and without trailing zeros, so a third
// becomes 0.3333333. 1234567 still fits, while 12345678 has eight digits and changes to
// 1.234568E+07; on the small side 0.0001 stays plain and 0.000015 becomes 1.5E-05.
TEST(SearchTimeTest, GeneralNumberFormat) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0"},
      {0.5f, "0.5"},
      {12.34375f, "12.34375"},
      {1.0f / 3, "0.3333333"},
      {2.0f, "2"},
      {100.0f, "100"},
      {0.1f, "0.1"},
      {1234567.0f, "1234567"},
      {65.25f, "65.25"},
      {0.0001f, "0.0001"},
      {1.5e-5f, "1.5E-05"},
      {12345678.0f, "1.234568E+07"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FormatSeconds(value, ".").toStdString(), text) << value;
  }
  // The separator is put in only where there are decimals, so 3 stays "3" with a comma as well.
  EXPECT_EQ(FormatSeconds(0.5f, ",").toStdString(), "0,5");
  EXPECT_EQ(FormatSeconds(3.0f, ",").toStdString(), "3");
}

// The window may close only when the rows are written or the user gives them up. Cancel, a
// cancelled save dialog and a failed write each keep it open with its rows.
TEST_F(WindowTest, QuittingKeepsTheWindowUnlessTheRowsAreSavedOrGivenUp) {
  struct Case {
    const char* what;
    Answer answer;
    std::optional<SaveAnswer> save;
    bool writeFails;
    bool closes;
  };
  const Case cases[] = {
      {"Cancel or Esc", Answer::Cancel, std::nullopt, false, false},
      {"Yes, then the save dialog cancelled", Answer::Yes, SaveAnswer{std::nullopt}, false, false},
      {"Yes, then a save that fails", Answer::Yes, SaveAnswer{"/r/full.vlm", 2}, true, false},
      {"Yes, then a save", Answer::Yes, SaveAnswer{"/r/done.vlm", 2}, false, true},
      {"No", Answer::No, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before Make, which copies it. The case is captured by reference, so each pass installs
    // its own writer and window.
    writers.text = [this, &c](const std::string& name, const ReportNotice&) {
      if (c.writeFails) throw Error(ErrorNumber::DiskFull, "No space left on device");
      written.push_back("text " + name);
    };
    window.reset();
    // The old listing would otherwise still be there for the new window, and its rows would count.
    ResetGlobals();
    dialogs = ScriptedDialogs();
    written.clear();
    frmMain& w = Make();
    Search(3);
    dialogs.answers.push_back(c.answer);
    if (c.save) dialogs.saveAnswers.push_back(*c.save);
    // close() returns whether the window agreed to close.
    EXPECT_EQ(w.close(), c.closes);
    EXPECT_EQ(w.isVisible(), !c.closes);
    EXPECT_EQ(dialogs.Of("question").size(), 1u);
    if (!c.closes) {
      EXPECT_EQ(Rows(), 3);
      ASSERT_NE(AllFiles, nullptr);
      EXPECT_EQ(AllFiles->Count(), 3u);
      EXPECT_TRUE(w.isWindowModified());
    }
    // Nothing is left in the queues, so the window asked for exactly the answers the case
    // provides.
    EXPECT_TRUE(dialogs.answers.empty() && dialogs.saveAnswers.empty());
  }
}

// The three commands that replace the listing share one question, and Cancel must end each of them
// before its own dialog opens.
TEST_F(WindowTest, CancelOnTheSaveQuestionStopsTheCommandThatAsked) {
  for (const char* command : {"mnuFileNew", "mnuFileOpen", "mnuToolsSearch"}) {
    SCOPED_TRACE(command);
    window.reset();
    ResetGlobals();
    dialogs = ScriptedDialogs();
    frmMain& w = Make();
    Search(3, "/data/kept");
    dialogs.shown.clear();
    dialogs.answers.push_back(Answer::Cancel);
    Trigger(command);
    // The list was cleared just before the command, so the one entry is the question.
    EXPECT_EQ(dialogs.shown.size(), 1u) << "no dialog after the question";
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(w.SearchPath(), "/data/kept");
    EXPECT_TRUE(w.isWindowModified());
  }
  // A save that fails keeps the rows as well.
  writers.text = [](const std::string&, const ReportNotice&) {
    throw Error(ErrorNumber::DiskFull, "disk full");
  };
  window.reset();
  ResetGlobals();
  dialogs = ScriptedDialogs();
  frmMain& again = Make();
  Search(2);
  // Yes starts a save, and the save fails. New must then stop, since going on would throw away
  // rows that were not written.
  dialogs.answers.push_back(Answer::Yes);
  dialogs.saveAnswers.push_back({"/r/full.vlm", 2});
  Trigger("mnuFileNew");
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"disk full"});
  EXPECT_TRUE(again.isWindowModified());
}

// The mark in the title means that there are rows to lose. It follows runs, saves, deletes and
// New.
TEST_F(WindowTest, TheCaptionMarksUnsavedRows) {
  frmMain& w = Make();
  const auto marked = [&w] { return w.isWindowModified(); };
  EXPECT_FALSE(marked()) << "nothing listed";
  Search(3);
  EXPECT_TRUE(marked()) << "after a run";
  dialogs.saveAnswers.push_back({"/r/[*]odd.vlm", 2});
  Trigger("mnuFileSave");
  EXPECT_FALSE(marked()) << "after a save";
  // Qt reads a doubled "[*]" as the plain text "[*]", so the one in the file name is doubled. The
  // single one at the end remains the placeholder for the mark.
  EXPECT_EQ(w.windowTitle(), "Vellum - /r/[*][*]odd.vlm[*]") << "a marker in a name stays text";
  w.ListViewFiles()->selectRow(0);
  Trigger("pupmnuDelete");
  EXPECT_TRUE(marked()) << "after a delete";
  // The caption already holds a name, so no dialog opens and no answer is queued.
  Trigger("mnuFileSave");
  EXPECT_FALSE(marked());
  // The listing was saved just before, so nothing is asked. The run finds no file, and an empty
  // listing is not marked although it was not saved.
  Search(0);
  EXPECT_FALSE(marked()) << "an empty listing has nothing to lose";
  Search(2);
  dialogs.yesNo.push_back(false);
  Trigger("mnuFileNew");
  EXPECT_FALSE(marked()) << "after New";
}

// The way in for a document named from outside the menus: it runs like Open, but without the file
// dialog.
TEST_F(WindowTest, OpenDocumentListsTheDocumentGiven) {
  frmMain& w = Make();
  recordsToGather = {1, 2};
  w.OpenDocument("/cad/Gimbal Assembly.iam");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, "OPEN");
  EXPECT_EQ(calls[0].path, "/cad/Gimbal Assembly.iam");
  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(Enabled("mnuFileSave"));
  EXPECT_TRUE(dialogs.Of("open").empty());
}
TEST_F(WindowTest, EscStopsASearchAndTheEndSaysSo) {
  frmMain& w = Make();
  w.activateWindow();
  // Shortcuts work only in the active window, and activation may take a while, so the test waits
  // for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  bool stoppedInRun = false;
  gatherBody = [&] {
    AllFiles->Add(Record(1));
    QTest::keyClick(&w, Qt::Key_Escape);
    // Read directly after the key, so it shows that Esc acted at once and not when the run had
    // ended.
    stoppedInRun = StopSearch;
    clockNow += std::chrono::milliseconds(1500);
    return ListingResult{};
  };
  Search(0);
  EXPECT_TRUE(stoppedInRun);
  // A stopped run changes the wording in front of the time; the count stays as after any search.
  EXPECT_EQ(w.StatusBar1()->TimeText(), "Search stopped after 1.5 seconds ");
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:1");

  // Esc outside a run stops nothing, and the next search that ends says so as before.
  StopSearch = false;
  // With no run going on, Esc must leave the flag alone.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(StopSearch);
  gatherBody = [&] {
    clockNow += std::chrono::seconds(2);
    return ListingResult{};
  };
  dialogs.yesNo.push_back(false);
  Search(0);
  EXPECT_EQ(w.StatusBar1()->TimeText(), "Search time: 2 seconds ");
}

// Each dialog costs three minutes of the scripted clock: the folder picker, a save in the middle
// of the run and the message about the error. The work takes 2 + 1 seconds, and only these 3 may
// be shown.
TEST_F(WindowTest, TheSearchTimeLeavesOutEveryDialog) {
  frmMain& w = Make();
  dialogs.onShow = [this](const test::Shown&) { clockNow += std::chrono::minutes(3); };
  gatherBody = [&] {
    AllFiles->Add(Record(1));
    clockNow += std::chrono::seconds(2);
    dialogs.saveAnswers.push_back({"/r/during.vlm", 2});
    // Save is enabled during a run, so it can open its dialog inside the gathering; the clock must
    // be stopped there too, not just at the start and the end.
    Trigger("mnuFileSave");  // a save while the run goes on
    clockNow += std::chrono::seconds(1);
    ListingResult result;
    result.openError = Error(ErrorNumber::FileNotFound, "gone.ipt: No such file or directory");
    return result;
  };
  Search(0);
  EXPECT_EQ(written, std::vector<std::string>{"text /r/during.vlm"});
  EXPECT_EQ(dialogs.Of("message").size(), 1u);
  EXPECT_EQ(w.StatusBar1()->TimeText(), "Search time: 3 seconds ");
}
// A record named by its browser name, with a file name and the version it was created with.
File Named(const std::string& browser, const std::string& name, const std::string& created = "") {
  // The one version text fills both version columns.
  return test::MakeRecord(
      {browser, name, "/p", "False", "UpToDateHealth", "False", created, created, "{0}"});
}

QStringList Column(const QTableView& list, int column) {
  QStringList cells;
  // Reads one column from top to bottom as shown, so it reflects sorting and filter.
  for (int row = 0; row < list.model()->rowCount(); ++row)
    cells << list.model()->index(row, column).data().toString();
  return cells;
}

void ClickHeader(QTableView& list, int column) {
  QHeaderView* header = list.horizontalHeader();
  // The middle of the section keeps the click away from the edges, where it would start to change
  // the column's width.
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Clicks on one header go through three states: ascending, descending and back to the order of the
// listing.
TEST_F(WindowTest, AHeaderClickSortsThenTheOtherWayThenBackToTheListingsOrder) {
  frmMain& w = Make();
  gatherBody = [] {
    AllFiles->Add(Named("sp1", "a", "2016 SP1 (Build 200210100, 210)"));
    AllFiles->Add(Named("r9", "b", "9 (Build 90000, 100)"));
    AllFiles->Add(Named("r2010", "c", "2010 (Build 140201000, 201)"));
    AllFiles->Add(Named("none", "d"));
    AllFiles->Add(Named("r2016", "e", "2016 (Build 200138000, 138)"));
    AllFiles->Add(Named("r2016.2", "f", "2016.2 (Build 200300000, 300A)"));
    AllFiles->Add(Named("r2016b", "g", "2016 (Build 200138000, 139)"));
    return ListingResult{};
  };
  Search(0);
  QTableView& list = *w.ListViewFiles();
  const QStringList listing{"sp1", "r9", "r2010", "none", "r2016", "r2016.2", "r2016b"};
  // Versions are ordered by release and build: 9 comes before 2010, though as text it would be
  // last of the numbers. Within 2016 the build decides, 200138000 before 200210100 before
  // 200300000, then the number after it, 138 before 139. A record without a version comes last.
  const QStringList byRelease{"r9", "r2010", "r2016", "r2016b", "sp1", "r2016.2", "none"};
  // Descending is the exact reverse, so the record without a version is then first.
  QStringList reversed = byRelease;
  std::reverse(reversed.begin(), reversed.end());
  QHeaderView& header = *list.horizontalHeader();

  ClickHeader(list, 6);
  EXPECT_EQ(Column(list, 0), byRelease) << "by release and build, not as text";
  EXPECT_EQ(header.sortIndicatorSection(), 6);
  EXPECT_EQ(header.sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeader(list, 6);
  EXPECT_EQ(Column(list, 0), reversed);
  EXPECT_EQ(header.sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(list, 6);
  EXPECT_EQ(Column(list, 0), listing);
  // Qt uses section -1 for a header that shows no sort arrow.
  EXPECT_EQ(header.sortIndicatorSection(), -1) << "no arrow";

  ClickHeader(list, 1);
  EXPECT_EQ(Column(list, 1), (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_TRUE(dialogs.shown.size() == 1 && dialogs.shown[0].kind == "folder") << "asks nothing";

  // The right-click on the header keeps its menu and sorts nothing.
  ClickHeader(list, 1);
  const QStringList before = Column(list, 1);
  const QPoint at(header.sectionViewportPosition(3) + 5, header.height() / 2);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, header.viewport()->mapToGlobal(at));
  QApplication::sendEvent(header.viewport(), &menuEvent);
  EXPECT_TRUE(w.HeaderMenu()->isVisible());
  w.HeaderMenu()->close();
  EXPECT_EQ(Column(list, 1), before);
}

// Reports, copies and deletes work on the rows shown and in their order, while the listing behind
// them keeps the hidden rows.
TEST_F(WindowTest, TheFilterHidesRowsAndReportsCopiesAndDeleteFollowTheRowsShown) {
  gatherBody = [] {
    for (const char* name : {"Bracket", "Gear", "Shaft", "Gear housing"})
      AllFiles->Add(Named(std::string(name) + ".ipt", name));
    return ListingResult{};
  };
  std::vector<std::string> reported;
  writers.text = [&reported](const std::string&, const ReportNotice&) {
    // The writer takes its records from the global AllFiles. During the call this must therefore
    // hold just the rows shown, in their order, and afterwards the whole listing again, which the
    // count of 4 below confirms.
    for (std::size_t i = 1; i <= AllFiles->Count(); ++i)
      reported.emplace_back(AllFiles->Item(i)->Name());
  };
  frmMain& v = Make();
  Search(0);
  QTableView& list = *v.ListViewFiles();
  v.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&v));

  QTest::keyClick(&v, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(v.FilterField()->hasFocus());
  QTest::keyClicks(v.FilterField(), "gEAR");
  EXPECT_EQ(Column(list, 1), (QStringList{"Gear", "Gear housing"})) << "any case, any column";
  ClickHeader(list, 1);
  // The second click turns the order round, so "Gear housing" comes before "Gear".
  ClickHeader(list, 1);
  EXPECT_EQ(Column(list, 1), (QStringList{"Gear housing", "Gear"}));

  list.selectAll();
  QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].startsWith("Gear housing.ipt\tGear housing\t")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith("Gear.ipt\tGear\t")) << lines[2].toStdString();

  dialogs.saveAnswers.push_back({"/r/gears.vlm", 2});
  Trigger("mnuFileSave");
  EXPECT_EQ(reported, (std::vector<std::string>{"Gear housing", "Gear"}));
  EXPECT_EQ(AllFiles->Count(), 4u) << "the listing keeps every row";

  // Row 1 of the filtered list is "Gear", which is not at that position in the listing. Deleting
  // must translate the place shown into the place stored.
  list.selectionModel()->select(list.model()->index(1, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(Column(list, 1), (QStringList{"Gear housing"}));
  ASSERT_EQ(AllFiles->Count(), 3u);
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_NE(AllFiles->Item(i)->Name(), "Gear") << i;

  // Esc in the filter field empties it and shows the hidden rows again. The descending order is
  // still in force.
  QTest::keyClick(v.FilterField(), Qt::Key_Escape);
  EXPECT_EQ(v.FilterField()->text(), "");
  EXPECT_EQ(Column(list, 1), (QStringList{"Shaft", "Gear housing", "Bracket"}));
  reported.clear();
  ClickHeader(list, 1);  // back to the listing's order: the report is the collection
  Trigger("mnuFileSave");
  // The order of gathering, with "Gear" gone.
  EXPECT_EQ(reported, (std::vector<std::string>{"Bracket", "Shaft", "Gear housing"}));
}
TEST_F(WindowTest, MissingReferencesStandOutAndAreCountedMassIsInGrams) {
  {
    // The block ends the QSettings object, which writes the file before the window reads it.
    QSettings settings(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
    settings.setValue("PropertyColumns", QStringList{"Mass"});
  }
  frmMain& w = Make();
  // One record of the listing: its health text, its mass in grams if it has one, and the text
  // expected in the cell.
  struct Row {
    const char* health;
    std::optional<double> grams;
    const char* shown;
  };
  const Row rows[] = {
      {"UpToDateHealth", 1234.56789, "1234.568 g"},
      {"DeletedHealth", std::nullopt, ""},
      {"UpToDateHealth", 12.5, "12.5 g"},
      {"DeletedHealth", 0.0004, "0 g"},
      {"UpToDateHealth", 2.0, "2 g"},
  };
  gatherBody = [&rows] {
    for (const Row& row : rows) {
      auto file = test::MakeRecord({"b", "n", "/p", "False", row.health, "False", "", "", "{0}"});
      PropertyCells cells{std::nullopt};
      if (row.grams) {
        // The text stored with the number is not what is shown. The cell is made from the number
        // with at most three decimals, so 1234.56789 becomes "1234.568 g" and 0.0004 becomes "0
        // g".
        cells[0] = PropertyCell{PropertyCell::Kind::Number, std::to_string(*row.grams), *row.grams};
      }
      file.SetProperties(cells);
      AllFiles->Add(std::move(file));
    }
    return ListingResult{};
  };
  dialogs.openNames.push_back("/cad/top.iam");
  Trigger("mnuFileOpen");
  // After Open the panel counts the documents and, of these, the ones whose health is
  // "DeletedHealth", here rows 1 and 3.
  EXPECT_EQ(w.StatusBar1()->CountText(), "5 documents, 2 missing");
  const QAbstractItemModel& model = *w.ListViewFiles()->model();
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Cell(row, 9).toStdString(), rows[row].shown);
    const QVariant colour = model.index(row, 1).data(Qt::ForegroundRole);
    // Only a missing document has a text colour of its own; the other rows leave it to the list.
    EXPECT_EQ(colour.isValid(), std::string(rows[row].health) == "DeletedHealth");
  }
  // Sorted by the value, not by the text shown.
  ClickHeader(*w.ListViewFiles(), 9);
  // As texts, "12.5 g" and "1234.568 g" would come before "2 g". The row without a value is last.
  EXPECT_EQ(Column(*w.ListViewFiles(), 9), (QStringList{"0 g", "2 g", "12.5 g", "1234.568 g", ""}));

  // A search lists part files; their count reads as before.
  gatherBody = nullptr;
  dialogs.yesNo.push_back(false);
  Search(1);
  EXPECT_EQ(w.StatusBar1()->CountText(), "Files found:1");
}

// The panel keeps the full text and only draws it shortened, so PathText() stays whole while
// ShownText() has the cut.
TEST_F(WindowTest, ALongSearchPathIsCutInTheMiddleAndWholeInItsTooltip) {
  frmMain& w = Make();
  const std::string path = "/data/projects/" + std::string(300, 'x') + "/gearbox";
  Search(1, path);
  w.resize(500, w.height());
  QCoreApplication::processEvents();
  const StatusPanel& panel = w.StatusBar1()->PathPanel();
  EXPECT_EQ(w.StatusBar1()->PathText().toStdString(), "Searchpath: " + path + std::string(39, ' '));
  // The tooltip leaves out the 39 blanks that pad the panel text.
  EXPECT_EQ(panel.toolTip().toStdString(), "Searchpath: " + path);
  const QString shown = panel.ShownText();
  EXPECT_TRUE(shown.startsWith("Searchpath: /d")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("x/gearbox")) << shown.toStdString();
  // The character is the ellipsis, put in the middle so that both the start of the path and its
  // last folder stay readable.
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_LE(panel.fontMetrics().horizontalAdvance(shown), panel.width());
}
// Each dialog remembers a folder of its own. The three folders are really created, because a
// remembered folder that does not exist is passed over after a restart.
TEST_F(WindowTest, TheDialogsOpenWhereTheyWereLastUsedAlsoAfterARestart) {
  const std::filesystem::path documents = folder / "cad", search = folder / "parts",
                              reports = folder / "reports";
  for (const auto& made : {documents, search, reports}) std::filesystem::create_directories(made);
  // A pointer rather than a reference, since the restart below puts another window in its place.
  frmMain* w = &Make();
  dialogs.openNames.push_back("");
  Trigger("mnuFileOpen");
  Search(1, "/gone");
  dialogs.saveAnswers.push_back({std::nullopt});
  Trigger("mnuFileSaveAs");
  EXPECT_EQ(dialogs.lastOpen.initialFolder, "/srv/first-save") << "the documents folder at first";
  EXPECT_EQ(dialogs.lastFolderStart, "/srv/first-save");
  EXPECT_EQ(dialogs.lastSaveFolder, "/srv/first-save");

  w->OpenDocument((documents / "top.iam").string());
  dialogs.yesNo.push_back(false);
  Search(1, search.string());
  dialogs.saveAnswers.push_back({(reports / "week.vlm").string(), 2});
  Trigger("mnuFileSaveAs");

  for (bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "in the same run");
    if (restarted) {
      window.reset();
      ResetGlobals();
      w = &Make();
    }
    dialogs.openNames.push_back("");
    Trigger("mnuFileOpen");
    // The file dialogs remember the directory part of a path, with its slash. The folder picker
    // remembers the folder chosen, without one.
    EXPECT_EQ(dialogs.lastOpen.initialFolder, documents.string() + "/");
    dialogs.folders.push_back("");
    Trigger("mnuToolsSearch");
    EXPECT_EQ(dialogs.lastFolderStart, search.string());
    Search(1, search.string());
    dialogs.saveAnswers.push_back({std::nullopt});
    Trigger("mnuFileSaveAs");
    EXPECT_EQ(dialogs.lastSaveFolder, reports.string() + "/");
    // The search just above left an unsaved row. Answering No and clearing it lets the next pass
    // start without a question.
    dialogs.yesNo.push_back(false);
    Trigger("mnuFileNew");
  }

  // A remembered folder that is gone leaves the dialog at the documents folder.
  std::filesystem::remove_all(search);
  window.reset();
  Make();
  dialogs.folders.push_back("");
  Trigger("mnuToolsSearch");
  EXPECT_EQ(dialogs.lastFolderStart, "/srv/first-save");
}

TEST(ProgramFolderTest, TheDialogsStartInTheDocumentsFolderNeverTheProgramsFolder) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vellum-home-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  // The old values are kept so that they can be put back. A null array means that the variable was
  // not set, which is different from an empty one.
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  // Otherwise the user's own folder settings could name another documents folder than the one
  // under the temporary home.
  qunsetenv("XDG_CONFIG_HOME");
  // Asked before "Documents" exists, so the answer falls back to the home folder; the second call
  // finds the folder.
  const std::string withoutDocuments = DocumentsFolder();
  std::filesystem::create_directories(home / "Documents");
  const std::string withDocuments = DocumentsFolder();
  qputenv("HOME", oldHome);
  if (!oldConfig.isNull()) qputenv("XDG_CONFIG_HOME", oldConfig);
  std::filesystem::remove_all(home);
  EXPECT_EQ(withoutDocuments, home.string());
  EXPECT_EQ(withDocuments, (home / "Documents").string());
}
// The message gives the totals, and its details name the files with their reasons, up to a fixed
// number of lines.
TEST_F(WindowTest, TheMessageAfterARunHasDetailsNamingEachFileAndWhy) {
  frmMain& w = Make();
  struct Case {
    int failures;
    std::string lastDetail;
  };
  // The largest case reports 1003 failures and one property problem, 1004 lines. The first 1000
  // are listed and the last line stands for the other 4.
  const Case cases[] = {{0, ""},
                        {2, "Damaged property set (dictionary): /p/c.ipt"},
                        {1003, "... and 4 more in the error log"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    dialogs.shown.clear();
    gatherBody = [&] {
      AllFiles->Add(Record(1));
      if (c.failures > 0) lastOptions.onFailure({"/p/a.ipt", "Permission denied"});
      for (int i = 1; i < c.failures; ++i)
        lastOptions.onFailure({"/p/b.ipt", "not an Inventor document"});
      // This reason already ends with the path, so the detail must not put the path in front a
      // second time.
      lastOptions.onPropertyProblem("/p/c.ipt", "Damaged property set (dictionary): /p/c.ipt");
      return ListingResult{};
    };
    if (AllFiles && AllFiles->Count() > 0) dialogs.yesNo.push_back(false);
    Search(0, "/p");
    const auto messages = dialogs.Of("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.find("see the error log"),
              messages[0].text.rfind("see the error log"));
    const QStringList lines =
        QString::fromStdString(messages[0].details).split('\n', Qt::SkipEmptyParts);
    if (c.failures == 0) {
      EXPECT_EQ(lines, QStringList{"Damaged property set (dictionary): /p/c.ipt"})
          << "the path once";
      continue;
    }
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "/p/a.ipt: Permission denied");
    EXPECT_EQ(lines[1], "/p/b.ipt: not an Inventor document");
    EXPECT_EQ(lines.back().toStdString(), c.lastDetail);
    EXPECT_LE(lines.size(), 1001) << "bounded";
  }
  (void)w;
}
// A part file whose Description is stored.
class DescribedDocument : public test::FakeDocument {
 public:
  // Stores the text in the slot of the one predefined property; the others stay without a value.
  explicit DescribedDocument(const std::string& description) {
    properties.predefined[static_cast<std::size_t>(PredefinedProperty::Description)] =
        PropertyValue::Text(description);
  }
  // Points into this object, so the result is valid only as long as the document lives.
  const DocumentProperties* Properties() override { return &properties; }
  DocumentProperties properties;
};

// Choosing a column for a listing already shown reads the values from its documents at once,
// without another run.
TEST_F(WindowTest, AColumnChosenIsReadForTheListingShownAtOnce) {
  // The key is the path and the file name of a record put together: "/p/" and "a.ipt".
  server->documents["/p/a.ipt"] = std::make_shared<DescribedDocument>("Alpha");
  server->documents["/p/b.ipt"] = std::make_shared<DescribedDocument>("Beta");
  frmMain& w = Make();
  gatherBody = [] {
    AllFiles->Add(test::MakeRecord({"a", "a.ipt", "/p/", "False", "UpToDateHealth"}));
    AllFiles->Add(test::MakeRecord({"gone", "gone.ipt", "/p/", "False", "DeletedHealth"}));
    AllFiles->Add(test::MakeRecord({"b", "b.ipt", "/p/", "False", "UpToDateHealth"}));
    return ListingResult{};
  };
  dialogs.openNames.push_back("/p/top.iam");
  Trigger("mnuFileOpen");
  dialogs.saveAnswers.push_back({"/r/top.vlm", 2});
  Trigger("mnuFileSave");
  ASSERT_FALSE(w.isWindowModified());
  // Forgets what was opened so far, so that only the reads for the new column are compared below.
  server->opened.clear();

  HeaderItem(w, "Description")->trigger();
  EXPECT_EQ(HeaderCaptions(w), NineAnd({"Description"}));
  EXPECT_EQ(Column(*w.ListViewFiles(), 9), (QStringList{"Alpha", "", "Beta"}));
  EXPECT_EQ(server->opened, (std::vector<std::string>{"/p/a.ipt", "/p/b.ipt"}))
      << "a missing reference is not looked for";
  // The missing reference keeps an empty cell but does not count as a document that could not be
  // read.
  EXPECT_TRUE(dialogs.Messages().empty());
  EXPECT_TRUE(w.isWindowModified()) << "its reports change";
  EXPECT_EQ(dialogs.waitDepth, 0);
}
// A long list is filtered after a pause in the typing and not at each key. Emptying the field
// takes effect immediately.
TEST_F(WindowTest, ALongListIsFilteredOnceTheTypingPauses) {
  frmMain& w = Make();
  gatherBody = [] {
    for (int id = 1; id <= 20000; ++id) AllFiles->Add(Record(id));
    AllFiles->Add(Named("Grüner Träger.ipt", "Grüner Träger"));
    return ListingResult{};
  };
  Search(0);
  QTableView& list = *w.ListViewFiles();
  QTest::keyClicks(w.FilterField(), "nAME 1999");
  EXPECT_EQ(list.model()->rowCount(), 20001) << "not filtered at each key";
  // "Name 1999" and "Name 19990" to "Name 19999" contain the text, 11 rows in all.
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.model()->rowCount() == 11; }, 3000))
      << list.model()->rowCount();
  w.FilterField()->setText("ÜNER");  // letters beyond ASCII match as typed
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.model()->rowCount() == 0; }, 3000));
  w.FilterField()->setText("üner");
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.model()->rowCount() == 1; }, 3000));
  w.FilterField()->clear();
  EXPECT_EQ(list.model()->rowCount(), 20001) << "cleared at once";
}
}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// The list shows the listing through two layers, a filter and sort model over the table model.
// Neither copies the records, so a change to a record is seen without a reload.
TEST_F(WindowTest, TheListShowsTheListingItselfNotACopy) {
  frmMain& w = Make();
  Search(3);
  const auto* shown = qobject_cast<const QSortFilterProxyModel*>(w.ListViewFiles()->model());
  ASSERT_NE(shown, nullptr);
  const auto* model = qobject_cast<const FilesTableModel*>(shown->sourceModel());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Listing(), AllFiles);
  // A record of the listing is the row itself.
  AllFiles->Item(2)->SetName("Renamed");
  // Item(2) counts from 1 and is row 1 of the list.
  EXPECT_EQ(Cell(1, 1), "Renamed");
  dialogs.answers.push_back(Answer::No);
  Trigger("mnuFileNew");
  // After New the table model holds no listing at all, and still offers the nine fixed columns.
  EXPECT_EQ(model->Listing(), nullptr);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(w.ListViewFiles()->model()->columnCount(), 9);
}

// Property columns can also stand before the nine fields, which moves the fields to the right.
// Column numbers and field numbers then differ, and FieldColumn and IsField convert between them.
TEST(FilesTableModelTest, ColumnsFollowTheListingsOrderLeadingOnesFirst) {
  App();
  auto files = std::make_shared<Files>();
  // Makes the two cells of a record, a number for "Item" and a text for "Part Number". The caller
  // passes 4 - id, so records 2, 1, 3 get the items 2, 3, 1 and sorting by item gives another
  // order than sorting by name.
  const auto cells = [](int item, const std::string& part) {
    return PropertyCells{
        PropertyCell{PropertyCell::Kind::Integer, std::to_string(item), 0.0 + item},
        PropertyCell{PropertyCell::Kind::Text, part, 0}};
  };
  for (int id : {2, 1, 3}) {
    File record = Record(id);
    record.SetProperties(cells(4 - id, "P" + std::to_string(id)));
    files->Add(std::move(record));
  }
  // The 1 puts the first of the two columns in front: column 0 is "Item", 1 to 9 are the fields,
  // and 10 is "Part Number".
  files->SetPropertyColumns({"Item", "Part Number"}, 1);
  FilesTableModel model;
  model.Show(files);
  ASSERT_EQ(model.columnCount(), 11);
  QStringList captions;
  for (int c = 0; c < model.columnCount(); ++c)
    captions << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  EXPECT_EQ(captions.first(), "Item");
  EXPECT_EQ(captions[1], "Browser name");
  EXPECT_EQ(captions.last(), "Part Number");
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "2");
  EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "Name 2");
  EXPECT_EQ(model.data(model.index(0, 10), Qt::DisplayRole).toString(), "P2");
  // Field 1, the file name, is one place further right because of the leading column.
  EXPECT_EQ(model.FieldColumn(1), 2);
  int field = -1;
  EXPECT_FALSE(model.IsField(0));
  EXPECT_TRUE(model.IsField(2, &field));
  EXPECT_EQ(field, 1);

  // A field column sorts by its field, a leading one by its value; the filter sees both.
  ShownRows rows(model, nullptr);
  const auto order = [&rows](int column) {
    QStringList names;
    for (int r = 0; r < rows.rowCount(); ++r) names << rows.index(r, column).data().toString();
    return names;
  };
  rows.sort(2, Qt::AscendingOrder);
  EXPECT_EQ(order(2), (QStringList{"Name 1", "Name 2", "Name 3"}));
  rows.sort(0, Qt::AscendingOrder);
  // By item the order is record 3 with 1, record 2 with 2 and record 1 with 3.
  EXPECT_EQ(order(2), (QStringList{"Name 3", "Name 2", "Name 1"}));
  // Only the cell "P1" in the last column contains this text, which shows that the filter also
  // looks at property columns and ignores case.
  rows.SetFilterText("p1");
  EXPECT_EQ(order(2), (QStringList{"Name 1"}));
  rows.SetFilterText("");

  // Rows taken out of the model are taken out of the listing.
  model.RemoveRows({0, 2});
  // The positions given to RemoveRows are those of the listing and not of the sorted view: 0 and 2
  // are records 2 and 3, which leaves record 1.
  ASSERT_EQ(files->Count(), 1u);
  EXPECT_EQ(files->Item(1)->Name(), "Name 1");
  EXPECT_EQ(model.rowCount(), 1);
}

}  // namespace
}  // namespace vellum
