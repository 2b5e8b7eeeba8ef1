// The windows of the project answers, offscreen: Tools -> Audit Project... and Release
// Census..., the list's Where Used..., each a table savable in every format.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <QHeaderView>
#include <QMenu>
#include <QApplication>
#include <QTableView>
#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ScriptedDialogs.h"
#include "TempTree.h"
#include "TestGlobals.h"
#include "app/FilesTableModel.h"
#include "app/ProjectViews.h"
#include "app/Tools.h"
#include "app/AnswerRun.h"
#include "app/StatusBar.h"
#include "core/DirectoryEnumerator.h"
#include "core/Error.h"
#include "inventor/InventorServer.h"
#include "app/frmMain.h"
#include "listing/Bom.h"
#include "listing/Project.h"
#include "reports/ByteSink.h"
#include "reports/CsvReport.h"
#include "reports/ReportColumns.h"
#include "reports/TextReport.h"
#include "records/Files.h"

namespace vellum {
namespace {

namespace fx = test;

// QApplication keeps references to argc and argv for as long as it lives, so they are static. It
// is made once and shared by the tests of the process.
void App() {
  static int argc = 1;
  static char name[] = "project_views_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

// references[i] is placed times[i] times (once when not given).
std::string Document(const fx::Clsid& kind, const std::string& storedPath, std::uint8_t design,
                     const std::vector<std::string>& references = {},
                     const std::vector<std::uint32_t>& times = {}) {
  fx::DocumentLayout layout;
  layout.internalName = fx::Id16(design);
  layout.storedPath = storedPath;
  std::vector<fx::OccurrenceLayout> placed;
  for (std::size_t i = 0; i < references.size(); ++i) {
    fx::EntryLayout entry;
    entry.path = references[i];
    // Numbered from 1 in the order of references; this number ties the occurrences below to their
    // entry.
    entry.refId = static_cast<std::uint32_t>(i + 1);
    layout.entries.push_back(entry);
    // For two references with times {2, 1} this places (1, 1), (1, 2) and (2, 1), as reference and
    // index. A reference past the end of times is placed once.
    for (std::uint32_t k = 1; k <= (i < times.size() ? times[i] : 1); ++k) {
      fx::OccurrenceLayout occurrence;
      occurrence.refId = entry.refId;
      occurrence.index = k;
      placed.push_back(occurrence);
    }
  }
  // A document that places nothing, such as the parts of the fixture, keeps the layout's own tail.
  if (!placed.empty()) layout.tail = fx::OccurrenceList(12, placed);
  return fx::WriteCompoundFile(fx::DocumentStreams(layout), kind);
}

// One inner vector for each table row, without the captions, so row r of the table is element r
// here.
std::vector<std::vector<std::string>> Texts(const QTableWidget& table) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < table.rowCount(); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < table.columnCount(); ++c) {
      // A cell may have no item, in which case item() gives a null pointer, so it is checked
      // before its text is read.
      row.push_back(table.item(r, c) ? table.item(r, c)->text().toStdString() : "");
    }
  }
  return rows;
}

// Expects a header item on every column of the table.
std::vector<std::string> Captions(const QTableWidget& table) {
  std::vector<std::string> captions;
  for (int c = 0; c < table.columnCount(); ++c) {
    captions.push_back(table.horizontalHeaderItem(c)->text().toStdString());
  }
  return captions;
}

class ProjectViews : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // The stored paths name C:\P while the files lie in a temporary folder, so the tests also
    // depend on references being found from where the documents really are.
    Put("proj/a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt", 1));
    Put("proj/copy/b.ipt", Document(fx::PartClsid, "C:\\P\\copy\\b.ipt", 1));  // same design
    Put("proj/sub.iam",
        Document(fx::AssemblyClsid, "C:\\P\\sub.iam", 2, {"C:\\P\\a.ipt"}, {3}));
    Put("proj/top.iam", Document(fx::AssemblyClsid, "C:\\P\\top.iam", 3,
                                 {"C:\\P\\sub.iam", "C:\\P\\gone.ipt"}, {2, 1}));
  }
  void TearDown() override {
    // Tables opened with a null parent have no owner to delete them, so they are deleted here and
    // do not reach the next test.
    for (QWidget* top : QApplication::topLevelWidgets()) delete top;
  }
  void Put(const std::string& relative, const std::string& bytes) {
    tree_.Add(relative, "");
    test::WriteAll(tree_ / relative, bytes);
  }

  test::TempTree tree_;
  // Saved reports, logs and the settings go here and not into tree_, so they never become part of
  // the project that is walked.
  test::TempTree scratch_;
  // Answers are queued in its lists before the action that asks for them; a test that queues too
  // few or in the wrong order answers the wrong question.
  test::ScriptedDialogs dialogs_;
};

TEST_F(ProjectViews, TheAuditAndTheCensusOpenTheirTablesAndSaveThemInEveryFormat) {
  dialogs_.folders.push_back(tree_ / "proj");
  TableWindow* audit = ShowProjectAudit(nullptr, dialogs_);
  ASSERT_NE(audit, nullptr);
  EXPECT_TRUE(audit->isVisible());
  EXPECT_EQ(Captions(*audit->Table()), (std::vector<std::string>{"Finding", "Document", "Detail"}));
  std::vector<std::string> findings;
  for (const auto& row : Texts(*audit->Table())) findings.push_back(row[0]);
  // Sorted, so the test does not depend on the order in which the audit reports its findings.
  std::sort(findings.begin(), findings.end());
  // The missing gone.ipt gives the broken reference; a.ipt and copy/b.ipt, both of design 1, give
  // the other two rows.
  EXPECT_EQ(findings, (std::vector<std::string>{"broken reference", "same design", "same design"}));
  EXPECT_EQ(dialogs_.waitDepth, 0);

  // Every format: the ending decides, else the filter picked gives the ending.
  struct Case {
    // The name and the filter are what the save question is answered with, file is the name
    // expected on disk. "audit" with filter 4 is written as audit.jsonl, while "audit.XLS" keeps
    // its own ending.
    std::string name;
    int filter;
    std::string file;
    std::string start;
  };
  for (const Case& c : std::vector<Case>{
           {"audit.csv", 0, "audit.csv", "Finding,Document,Detail\r\n"},
           {"audit", 4, "audit.jsonl", "{\"Finding\":"},
           {"audit", 2, "audit.vlm", ""},
           {"audit.XLS", 3, "audit.XLS", "\xD0\xCF\x11\xE0"},
       }) {
    dialogs_.saveAnswers.push_back({scratch_ / c.name, c.filter});
    EXPECT_TRUE(audit->Save()) << c.name;
    const std::string bytes = test::ReadAll(scratch_ / c.file);
    EXPECT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(bytes.substr(0, c.start.size()), c.start) << c.file;
  }
  // An answer without a path is a cancelled question, which Save reports as false.
  dialogs_.saveAnswers.push_back({std::nullopt, 0});
  EXPECT_FALSE(audit->Save());

  dialogs_.folders.push_back(tree_ / "proj");
  TableWindow* census = ShowReleaseCensus(nullptr, dialogs_);
  ASSERT_NE(census, nullptr);
  // Four documents are on disk, two parts and two assemblies; the missing gone.ipt is not counted.
  EXPECT_EQ(Texts(*census->Table()),
            (std::vector<std::vector<std::string>>{{"2016", "4", "2", "2", "0", "0"}}));

  // No folder chosen: no window; a folder that cannot be listed: a message, no window.
  dialogs_.folders.push_back("");
  EXPECT_EQ(ShowReleaseCensus(nullptr, dialogs_), nullptr);
  dialogs_.folders.push_back(tree_ / "absent");
  EXPECT_EQ(ShowProjectAudit(nullptr, dialogs_), nullptr);
  // Stops the test here when nothing was shown, since back() on an empty list is undefined.
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().kind, "message");
  EXPECT_NE(dialogs_.shown.back().text.find("Cannot list the folder"), std::string::npos);
}

// The rows of the main list as texts, the captions first.
std::vector<std::vector<std::string>> ListTexts(const frmMain& window) {
  const QAbstractItemModel& model = *window.ListViewFiles()->model();
  // Starts with one row for the captions, so row r of the model is rows[r + 1] and an empty list
  // still gives a size of 1.
  std::vector<std::vector<std::string>> rows(1);
  for (int c = 0; c < model.columnCount(); ++c)
    rows[0].push_back(model.headerData(c, Qt::Horizontal).toString().toStdString());
  for (int r = 0; r < model.rowCount(); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < model.columnCount(); ++c)
      row.push_back(model.index(r, c).data().toString().toStdString());
  }
  return rows;
}

// The row of the main list whose File name is name; -1 when none is.
int RowOf(const frmMain& window, const std::string& name) {
  const std::vector<std::vector<std::string>> rows = ListTexts(window);
  // Looked up by caption because the column moves: it is at 1 in an ordinary listing and at 3 when
  // Level and Via stand first.
  const auto file = std::find(rows[0].begin(), rows[0].end(), "File name") - rows[0].begin();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // The caption row is taken off again: a match in rows[1] is row 0 of the model. The first
    // match wins when a name occurs twice.
    if (rows[r][file] == name) return static_cast<int>(r) - 1;
  }
  return -1;
}

// The system's enumeration, held at its first folder until the test lets it go (at most a few
// seconds, so a run that blocks the window fails instead of hanging).
class HeldFolders : public DirectoryEnumerator {
 public:
  std::unique_ptr<DirectoryListing> List(const std::string& folder) override {
    // exchange lets exactly one call in, even if several threads list folders; every later call
    // goes straight to the system's enumeration.
    if (!held_.exchange(true)) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!released_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // True only when the five seconds ran out. The tests assert on it to tell a window that
      // handled its events from one that was blocked.
      waitedOut_ = !released_;
    }
    return system_->List(folder);
  }
  // Stays true after the release: it says that the walk has reached its first folder, not that it
  // is still waiting there.
  bool Held() const { return held_; }
  void Release() { released_ = true; }
  // Nobody let it go while it held the walk.
  bool WaitedOut() const { return waitedOut_; }

 private:
  std::shared_ptr<DirectoryEnumerator> system_ = SystemDirectoryEnumerator();
  // Atomic because the walk sets and reads these on its own thread while the test polls and
  // releases from the window's thread.
  std::atomic<bool> held_{false};
  std::atomic<bool> released_{false};
  std::atomic<bool> waitedOut_{false};
};

// Our reader, holding its first document once armed until released (at most 5 s).
class HeldServer : public InventorServer {
 public:
  // The class is named in full because the function Document above hides it in this namespace.
  std::shared_ptr<::vellum::Document> Open(const std::string& fullFileName) override {
    // armed_ is tested first, so documents opened before Arm() neither wait nor use up the single
    // hold.
    if (armed_ && !held_.exchange(true)) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!released_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      waitedOut_ = !released_;
    }
    return InventorServer::Open(fullFileName);
  }
  // Call it right before the action to be held; the first document opened after it is the one that
  // waits.
  void Arm() { armed_ = true; }
  bool Held() const { return held_; }
  void Release() { released_ = true; }
  bool WaitedOut() const { return waitedOut_; }

 private:
  std::atomic<bool> armed_{false}, held_{false}, released_{false}, waitedOut_{false};
};

// Runs the project of ProjectViews through a real main window. Each test starts with an empty
// list, so it has to search or open a document before it can pick a row.
class WhereUsedInTheList : public ProjectViews {
 protected:
  void SetUp() override {
    ProjectViews::SetUp();
    Start();
  }
  // The program starts anew, with the settings file of the last start.
  void Start() {
    // The old window goes before the globals are reset and before the new one reads the same
    // settings file, as when the program is closed and started again.
    window_.reset();
    ResetGlobals();
    WindowServices services;
    services.dialogs = &dialogs_;
    services.settingsFile = scratch_ / "vellum.conf";
    services.logFolder = scratch_.Root();
    // Null until WatchTheRun makes one, as server_ is until a test does. A window gets them only
    // when it is made, so a change takes effect at the next Start().
    services.answerFolders = folders_;
    // The window is handed the very object the test keeps, which is how the test can arm and
    // release it during a run.
    if (server_) services.createServer = [this] { return server_; };
    window_ = std::make_unique<frmMain>(std::move(services));
    window_->show();
  }
  // While the next answer's walk is held at its first folder: what the window shows then, and
  // the user's Esc when stop; then the walk goes on.
  struct DuringTheRun {
    // The defaults are the opposite of what a running answer should show, so a watch that never
    // fired cannot pass for a good one.
    bool seen = false, running = false, stopEnabled = false, searchEnabled = true,
         answersEnabled = true;
    QString count;
  };
  // Call it before the run to be watched, and search again afterwards: it starts the program anew,
  // which empties the list. A new HeldFolders is needed for each run because one holds only once.
  // It is given to the window as answerFolders, so the search that fills the list does not use up
  // the hold.
  std::shared_ptr<DuringTheRun> WatchTheRun(bool stop) {
    folders_ = std::make_shared<HeldFolders>();
    Start();
    auto seen = std::make_shared<DuringTheRun>();
    auto* watch = new QTimer(window_.get());
    watch->setInterval(1);
    // The timer lives on the window's thread, so it can fire during the run only if the window
    // still handles its events. A blocked window leaves the walk waiting until its time is up.
    QObject::connect(watch, &QTimer::timeout, window_.get(), [this, seen, watch, stop] {
      if (!folders_->Held()) return;
      // Stopped first, so the state is recorded once even if a step below lets further events
      // through.
      watch->stop();
      seen->seen = true;
      seen->running = window_->Running();
      const auto enabled = [this](const char* name) {
        return window_->findChild<QAction*>(name)->isEnabled();
      };
      seen->stopEnabled = enabled("mnuEditStop");
      seen->searchEnabled = enabled("mnuToolsSearch");
      // Joined with "or", so false means that both actions are disabled.
      seen->answersEnabled = enabled("mnuToolsAudit") || enabled("pupmnuWhereUsed");
      seen->count = window_->StatusBar1()->CountText();
      if (stop) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key goes to the list and the menu's Stop follows at once, so asking twice has to be
        // as good as asking once.
        QCoreApplication::sendEvent(window_->ListViewFiles(), &esc);
        window_->findChild<QAction*>("mnuEditStop")->trigger();
      }
      // Last, because everything above has to be read while the walk is still held.
      folders_->Release();
    });
    watch->start();
    return seen;
  }
  std::shared_ptr<HeldFolders> folders_;
  std::shared_ptr<HeldServer> server_;
  void TearDown() override {
    // window_ owns the main window, and the base class deletes every top-level widget, so the
    // window has to be gone before that or it would be deleted twice.
    window_.reset();
    ResetGlobals();
    ProjectViews::TearDown();
  }
  void Search(const std::string& folder) {
    dialogs_.folders.push_back(folder);
    // The tests read the list right after this, so they count on trigger() returning only when the
    // run is over.
    window_->findChild<QAction*>("mnuToolsSearch")->trigger();
  }
  // Where Used... on the row of name, the project folder answered with folder.
  void WhereUsed(const std::string& name, const std::string& folder) {
    const int row = RowOf(*window_, name);
    // An assertion in a helper leaves only the helper; the test goes on, with its later
    // expectations failing.
    ASSERT_GE(row, 0) << name;
    QTableView& list = *window_->ListViewFiles();
    // Only the row matters, since the document is taken from its Path and File name; column 3 is
    // as good as another.
    list.setCurrentIndex(list.model()->index(row, 3));
    dialogs_.answers.push_back(Answer::No);  // the listing shown is not saved
    dialogs_.folders.push_back(folder);
    window_->findChild<QAction*>("pupmnuWhereUsed")->trigger();
  }
  std::unique_ptr<frmMain> window_;
};

TEST_F(WhereUsedInTheList, TheUsersAtEveryLevelReplaceTheListingLevelAndViaFirst) {
  Search(tree_ / "proj");
  WhereUsed("a.ipt", tree_ / "proj");
  std::vector<std::vector<std::string>> rows = ListTexts(*window_);
  // The captions and two users: sub.iam holds a.ipt, and top.iam holds sub.iam. The copy b.ipt
  // shares the design but has no user and adds none.
  ASSERT_EQ(rows.size(), 3u);
  // The nine ordinary columns with Level and Via before them.
  EXPECT_EQ(rows[0].size(), 11u);
  EXPECT_EQ((std::vector<std::string>(rows[0].begin(), rows[0].begin() + 4)),
            (std::vector<std::string>{"Level", "Via", "Browser name", "File name"}));
  EXPECT_EQ((std::vector<std::string>{rows[1][0], rows[1][1], rows[1][3]}),
            (std::vector<std::string>{"1", "a.ipt", "sub.iam"}));
  // Via gives the way up from the part, so at level 2 it names the part and then the assembly
  // between.
  EXPECT_EQ((std::vector<std::string>{rows[2][0], rows[2][1], rows[2][3]}),
            (std::vector<std::string>{"2", "a.ipt > sub.iam", "top.iam"}));
  EXPECT_EQ(window_->StatusBar1()->CountText(), "Files found:2");
  EXPECT_FALSE(window_->Saved());

  // Saved, it holds the columns of the command line's where-used report of every level.
  ProjectOptions options;
  // The same answer gathered without the window; written as text, it must match the saved file
  // byte for byte.
  const WhereUsedLevelsResult expected =
      GatherWhereUsedLevels(tree_ / "proj/a.ipt", tree_ / "proj", 0, false, options);
  StringSink sink;
  WriteTextReport(ListingTable(*expected.files, {"Level", "Via"}, LevelCells(expected.levels)),
                  sink);
  dialogs_.saveAnswers.push_back({scratch_ / "users.vlm", 2});
  window_->findChild<QAction*>("mnuFileSaveAs")->trigger();
  EXPECT_EQ(test::ReadAll(scratch_ / "users.vlm"), sink.Bytes());
  EXPECT_TRUE(window_->Saved());

  // A user's own users, from a row of this listing; the folder question starts at the last one.
  WhereUsed("sub.iam", tree_ / "proj");
  EXPECT_EQ(dialogs_.lastFolderStart, tree_ / "proj");
  rows = ListTexts(*window_);
  // The captions and top.iam, now at level 1 because the count starts from sub.iam.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{rows[1][0], rows[1][1], rows[1][3]}),
            (std::vector<std::string>{"1", "sub.iam", "top.iam"}));

  // The next ordinary run has the nine again.
  dialogs_.answers.push_back(Answer::No);
  // The answer queued above is for the question whether to save the where-used listing, which this
  // search replaces.
  Search(tree_ / "proj");
  rows = ListTexts(*window_);
  EXPECT_EQ(rows[0].size(), 9u);
  EXPECT_EQ(rows[0][0], "Browser name");
}

TEST_F(WhereUsedInTheList, APartThatCannotBeReadOrNoFolderKeepsTheListing) {
  Search(tree_ / "proj");
  const auto before = ListTexts(*window_);
  WhereUsed("a.ipt", "");  // the folder question cancelled
  EXPECT_EQ(ListTexts(*window_), before);
  // rfind from position 0 finds the text only at the very start, so this checks that the folder
  // offered begins with the project's.
  EXPECT_EQ(dialogs_.lastFolderStart.rfind(tree_ / "proj", 0), 0u)
      << "before one is remembered, the part's folder: " << dialogs_.lastFolderStart;
  WhereUsed("a.ipt", tree_ / "absent");
  EXPECT_EQ(ListTexts(*window_), before);
  ASSERT_FALSE(dialogs_.Messages().empty());
  EXPECT_NE(dialogs_.Messages().back().find("Cannot list the folder"), std::string::npos);
  // The next start remembers the project folder too.
  WhereUsed("a.ipt", tree_ / "proj");
  // The list is empty after a start, so the search has to come before a row can be picked; the
  // remembered folder comes from the settings file.
  Start();
  Search(tree_ / "proj");
  WhereUsed("a.ipt", "");
  EXPECT_EQ(dialogs_.lastFolderStart, tree_ / "proj");
}

TEST_F(ProjectViews, TheBillOfMaterialsCountsThroughSubAssembliesAndSavesInEveryFormat) {
  TableWindow* bom = ShowBillOfMaterials(nullptr, dialogs_, tree_ / "proj/top.iam");
  ASSERT_NE(bom, nullptr);
  const std::vector<std::string> captions = Captions(*bom->Table());
  ASSERT_EQ(captions.size(), 11u);
  EXPECT_EQ(captions[0], "Item");
  EXPECT_EQ(captions[1], "Quantity");
  EXPECT_EQ(captions[3], "Filename");
  std::vector<std::vector<std::string>> parts;
  // Keeps the item, the quantity, the file name and the column that tells the state of the file.
  for (const auto& row : Texts(*bom->Table())) parts.push_back({row[0], row[1], row[3], row[6]});
  // a.ipt three times in sub.iam, placed twice; the missing part as it stands.
  EXPECT_EQ(parts, (std::vector<std::vector<std::string>>{{"1", "6", "a.ipt", "UpToDateHealth"},
                                                          {"2", "1", "gone.ipt", "DeletedHealth"}}));
  // Its files are those of the command line's parts-only bill of materials.
  BomOptions options;
  // Has to be the view the window uses, or the two files compared below would differ for no fault
  // of the saving.
  options.view = BomView::PartsOnly;
  const BomResult expected = GatherBom(tree_ / "proj/top.iam", options);
  StringSink csv;
  WriteCsvReport(*expected.files, csv);
  dialogs_.saveAnswers.push_back({scratch_ / "bom.csv", 0});
  ASSERT_TRUE(bom->Save());
  EXPECT_EQ(test::ReadAll(scratch_ / "bom.csv"), csv.Bytes());
  StringSink vlm;
  WriteTextReport(*expected.files, vlm);
  // No ending is given, so filter 2 adds it and the file is bom.vlm.
  dialogs_.saveAnswers.push_back({scratch_ / "bom", 2});
  ASSERT_TRUE(bom->Save());
  EXPECT_EQ(test::ReadAll(scratch_ / "bom.vlm"), vlm.Bytes());

  // An assembly that cannot be read: a message, no window.
  dialogs_.shown.clear();
  EXPECT_EQ(ShowBillOfMaterials(nullptr, dialogs_, tree_ / "proj/absent.iam"), nullptr);
  EXPECT_EQ(dialogs_.Messages().size(), 1u);
}

QStringList HeaderMenuTexts(const frmMain& window) {
  QStringList texts;
  for (QAction* item : window.HeaderMenu()->actions())
    if (!item->isSeparator()) texts << item->text();
  return texts;
}

TEST_F(WhereUsedInTheList, AnOpenListingOffersQuantityAfterTheNineAndTheChoiceIsKept) {
  Search(tree_ / "proj");
  // Emitting the signal takes the place of a right click on the header, so the menu is made ready
  // for the listing now shown before its texts are read.
  window_->ListViewFiles()->horizontalHeader()->customContextMenuRequested({5, 5});
  EXPECT_FALSE(HeaderMenuTexts(*window_).contains("Quantity")) << "a search has none";
  // The menu is a pop-up and is closed again before the test goes on.
  window_->HeaderMenu()->hide();

  window_->OpenDocument(tree_ / "proj/top.iam");
  window_->ListViewFiles()->horizontalHeader()->customContextMenuRequested({5, 5});
  ASSERT_TRUE(HeaderMenuTexts(*window_).contains("Quantity"));
  window_->HeaderMenu()->hide();
  QAction* quantity = window_->findChild<QAction*>("hdrmnuQuantity");
  ASSERT_NE(quantity, nullptr);
  // Reading the listing again replaces it, which brings up the question whether to save; it has to
  // be queued before the trigger.
  dialogs_.answers.push_back(Answer::No);
  quantity->trigger();  // the listing is read again, with the column
  std::vector<std::vector<std::string>> rows = ListTexts(*window_);
  // The captions and the two documents top.iam refers to itself; a.ipt, one level down, is not
  // listed.
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].size(), 10u);
  EXPECT_EQ(rows[0][0], "Browser name");
  EXPECT_EQ(rows[0][9], "Quantity");
  EXPECT_EQ((std::vector<std::string>{rows[1][1], rows[1][9], rows[2][1], rows[2][9]}),
            (std::vector<std::string>{"sub.iam", "2", "gone.ipt", "1"}));

  // A property column chosen now keeps the Quantity; the next start still has it.
  window_->findChild<QAction*>("hdrmnuProperty")->trigger();
  // Several property actions share this object name and findChild gives one of them; which one
  // does not matter, only that a column is added after Quantity.
  rows = ListTexts(*window_);
  ASSERT_EQ(rows[0].size(), 11u);
  EXPECT_EQ(rows[0][9], "Quantity");
  EXPECT_EQ(rows[1][9], "2");
  Start();
  window_->OpenDocument(tree_ / "proj/sub.iam");
  rows = ListTexts(*window_);
  ASSERT_EQ(rows[0].size(), 11u);
  EXPECT_EQ(rows[0][9], "Quantity");
  // sub.iam places a.ipt three times. The new window was told of no column, so Quantity and the
  // property come from the settings file.
  EXPECT_EQ(rows[1][9], "3");
}

TEST_F(WhereUsedInTheList, TheAnswerRunsOffTheWindowsThreadWithProgressAndStop) {
  Search(tree_ / "proj");
  const auto seen = WatchTheRun(false);
  // WatchTheRun started a new window with an empty list, so the rows are needed again before one
  // can be picked.
  Search(tree_ / "proj");
  WhereUsed("a.ipt", tree_ / "proj");
  ASSERT_FALSE(folders_->WaitedOut()) << "the window handled no event during the run";
  ASSERT_TRUE(seen->seen);
  EXPECT_TRUE(seen->running);
  EXPECT_TRUE(seen->stopEnabled);
  EXPECT_FALSE(seen->searchEnabled);
  EXPECT_FALSE(seen->answersEnabled) << "one answer at a time";
  EXPECT_TRUE(seen->count.startsWith("Documents read:")) << seen->count.toStdString();
  // Holding the walk delays the answer but must not shorten it: the captions and both users are
  // there.
  EXPECT_EQ(ListTexts(*window_).size(), 3u);
  EXPECT_TRUE(window_->StatusBar1()->TimeText().startsWith("Search time: "));
  EXPECT_FALSE(window_->Running());
  EXPECT_FALSE(window_->findChild<QAction*>("mnuEditStop")->isEnabled());
  EXPECT_TRUE(window_->findChild<QAction*>("mnuToolsAudit")->isEnabled());
  EXPECT_EQ(dialogs_.waitDepth, 0);
}

TEST_F(WhereUsedInTheList, ANewPropertyColumnIsReadOffTheWindowsThreadAndAChoiceMadeMeanwhileFollows) {
  // Set before Start(), since the window takes its reader when it is made.
  server_ = std::make_shared<HeldServer>();
  Start();
  Search(tree_ / "proj");
  const std::size_t rows = ListTexts(*window_).size();
  ASSERT_GT(rows, 1u);
  const auto property = [this](const std::string& name) {
    // These actions all have the same object name, so they are told apart by their text.
    for (QAction* item : window_->findChildren<QAction*>("hdrmnuProperty"))
      if (item->text().toStdString() == name) return item;
    // The cast gives both returns of the lambda the same type, without which it would not compile.
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(property("Part Number"), nullptr);
  ASSERT_NE(property("Description"), nullptr);

  struct Seen {
    bool seen = false, running = false, deleteEnabled = true, searchEnabled = true;
    QString path;
  };
  auto seen = std::make_shared<Seen>();
  auto* watch = new QTimer(window_.get());
  watch->setInterval(1);
  QObject::connect(watch, &QTimer::timeout, window_.get(), [&, seen, watch] {
    if (!server_->Held()) return;
    watch->stop();
    seen->seen = true;
    seen->running = window_->Running();
    seen->searchEnabled = window_->findChild<QAction*>("mnuToolsSearch")->isEnabled();
    seen->deleteEnabled = window_->findChild<QAction*>("pupmnuDelete")->isEnabled();
    seen->path = window_->StatusBar1()->PathText();
    // Comes while the first column is still being read, so the window has to keep the choice and
    // carry it out afterwards.
    property("Description")->trigger();  // chosen while the first is read
    server_->Release();
  });
  watch->start();
  // Armed only now, so documents opened by the search above are not held.
  server_->Arm();
  property("Part Number")->trigger();

  ASSERT_FALSE(server_->WaitedOut()) << "the window handled no event while the documents were read";
  ASSERT_TRUE(seen->seen);
  EXPECT_TRUE(seen->running);
  EXPECT_FALSE(seen->searchEnabled);
  EXPECT_FALSE(seen->deleteEnabled) << "the records are being read";
  EXPECT_TRUE(seen->path.startsWith("Reading properties")) << seen->path.toStdString();
  const std::vector<std::vector<std::string>> after = ListTexts(*window_);
  // New columns leave the rows as they were; only the width grows, from nine to eleven.
  ASSERT_EQ(after.size(), rows);
  ASSERT_EQ(after[0].size(), 11u);
  // In the order of the choices, although the second was made before the first was done.
  EXPECT_EQ((std::vector<std::string>{after[0][9], after[0][10]}),
            (std::vector<std::string>{"Part Number", "Description"}));
  EXPECT_FALSE(window_->Running());
  EXPECT_TRUE(window_->findChild<QAction*>("mnuToolsSearch")->isEnabled());
}

TEST_F(WhereUsedInTheList, StopEndsAnAnswerWithWhatItFoundAndSaysSo) {
  Search(tree_ / "proj");
  auto seen = WatchTheRun(true);
  Search(tree_ / "proj");
  WhereUsed("a.ipt", tree_ / "proj");
  ASSERT_FALSE(folders_->WaitedOut());
  ASSERT_TRUE(seen->seen);
  EXPECT_TRUE(window_->StatusBar1()->TimeText().startsWith("Search stopped after "))
      << window_->StatusBar1()->TimeText().toStdString();

  // The audit's window says it was stopped; the panels show the listing's texts again.
  seen = WatchTheRun(true);
  // The new window needs a listing, whose panel texts are kept below and compared once the audit
  // is over.
  Search(tree_ / "proj");
  const QString path = window_->StatusBar1()->PathText();
  const QString count = window_->StatusBar1()->CountText();
  dialogs_.folders.push_back(tree_ / "proj");
  window_->findChild<QAction*>("mnuToolsAudit")->trigger();
  ASSERT_FALSE(folders_->WaitedOut());
  ASSERT_TRUE(seen->seen);
  // The table is a child of the main window here, so it is found there and is deleted with it.
  auto* audit = window_->findChild<TableWindow*>("TableWindow");
  ASSERT_NE(audit, nullptr);
  EXPECT_TRUE(audit->windowTitle().endsWith("(stopped)")) << audit->windowTitle().toStdString();
  EXPECT_EQ(window_->StatusBar1()->PathText(), path);
  EXPECT_EQ(window_->StatusBar1()->CountText(), count);
  EXPECT_FALSE(window_->Running());
}

TEST(AnswerRun, TheWorkRunsOnAThreadOfItsOwnWhileTheCallerHandlesItsEvents) {
  App();
  std::atomic<bool> handled{false};
  std::thread::id worker;
  // Waits in the calling thread's event queue and runs only if RunOffThread handles events while
  // the work goes on. If it merely blocked, the loop below would never end.
  QTimer::singleShot(0, [&handled] { handled = true; });
  RunOffThread([&] {
    worker = std::this_thread::get_id();
    // Only the calling thread's event loop sets it.
    while (!handled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_TRUE(handled);
  EXPECT_NE(worker, std::this_thread::get_id());
  // An error thrown in the work has to reach the caller with its type and not end the worker's
  // thread.
  EXPECT_THROW(RunOffThread([] { throw Error(ErrorNumber::PathFileAccess, "gone"); }), Error);
}

TEST_F(WhereUsedInTheList, ToolsBillOfMaterialsAsksForAnAssembly) {
  dialogs_.openNames.push_back(tree_ / "proj/sub.iam");
  window_->findChild<QAction*>("mnuToolsBom")->trigger();
  ASSERT_EQ(dialogs_.Of("open").size(), 1u);
  EXPECT_EQ(dialogs_.lastOpen.filters, (std::vector<std::string>{"Assembly File (*.iam)"}));
  auto* bom = window_->findChild<TableWindow*>("TableWindow");
  ASSERT_NE(bom, nullptr);
  // The first row is a.ipt, which sub.iam places three times.
  EXPECT_EQ(Texts(*bom->Table()).at(0).at(1), "3");
  // Cancelled: nothing more.
  dialogs_.openNames.push_back("");
  window_->findChild<QAction*>("mnuToolsBom")->trigger();
  // Still the one table of the first call; the cancelled question opened no second.
  EXPECT_EQ(window_->findChildren<TableWindow*>("TableWindow").size(), 1);
}

TEST_F(ProjectViews, TheMenusOfTheWindowOfferThem) {
  WindowServices services;
  services.dialogs = &dialogs_;
  services.settingsFile = scratch_ / "vellum.conf";
  services.logFolder = scratch_.Root();
  frmMain window(std::move(services));
  for (const char* name : {"mnuToolsAudit", "mnuToolsCensus", "mnuToolsBom", "pupmnuWhereUsed"}) {
    EXPECT_NE(window.findChild<QAction*>(name), nullptr) << name;
  }
  // The row's document is its Path and File name, wherever the nine stand in the list.
  auto files = std::make_shared<Files>();
  File record;
  record.SetName("a.ipt");
  record.SetPath("/p/");
  record.SetProperties({PropertyCell{PropertyCell::Kind::Integer, "2", 2}});
  files->Add(std::move(record));
  files->Add(File());
  // One property column stands before the nine, so the positions of Path and File name are moved
  // by one, which the lookup has to allow for.
  files->SetPropertyColumns({"Level"}, 1);
  FilesTableModel model;
  model.Show(files);
  QTableView list;
  list.setModel(&model);
  // No row is current yet, so there is no document to name.
  EXPECT_EQ(CurrentRowDocument(list), "");
  list.setCurrentIndex(model.index(0, 4));
  EXPECT_EQ(CurrentRowDocument(list), "/p/a.ipt");
  list.setCurrentIndex(model.index(1, 0));
  EXPECT_EQ(CurrentRowDocument(list), "") << "a record without a file name";
}

}  // namespace
}  // namespace vellum
