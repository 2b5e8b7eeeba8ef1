// The windows of the project answers, offscreen: Tools -> Audit Project... and Release
// Census..., the list's Where Used..., each a table savable in every format.
#include <gtest/gtest.h>

#include <QAction>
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
#include "app/FilesTableModel.h"
#include "app/ProjectViews.h"
#include "app/Tools.h"
#include "app/frmMain.h"
#include "records/Files.h"

namespace vellum {
namespace {

namespace fx = test;

void App() {
  static int argc = 1;
  static char name[] = "project_views_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

std::string Document(const fx::Clsid& kind, const std::string& storedPath, std::uint8_t design,
                     const std::vector<std::string>& references = {}) {
  fx::DocumentLayout layout;
  layout.internalName = fx::Id16(design);
  layout.storedPath = storedPath;
  for (std::size_t i = 0; i < references.size(); ++i) {
    fx::EntryLayout entry;
    entry.path = references[i];
    entry.refId = static_cast<std::uint32_t>(i + 1);
    layout.entries.push_back(entry);
  }
  return fx::WriteCompoundFile(fx::DocumentStreams(layout), kind);
}

std::vector<std::vector<std::string>> Texts(const QTableWidget& table) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < table.rowCount(); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < table.columnCount(); ++c) {
      row.push_back(table.item(r, c) ? table.item(r, c)->text().toStdString() : "");
    }
  }
  return rows;
}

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
    Put("proj/a.ipt", Document(fx::PartClsid, "C:\\P\\a.ipt", 1));
    Put("proj/copy/b.ipt", Document(fx::PartClsid, "C:\\P\\copy\\b.ipt", 1));  // same design
    Put("proj/sub.iam", Document(fx::AssemblyClsid, "C:\\P\\sub.iam", 2, {"C:\\P\\a.ipt"}));
    Put("proj/top.iam",
        Document(fx::AssemblyClsid, "C:\\P\\top.iam", 3, {"C:\\P\\sub.iam", "C:\\P\\gone.ipt"}));
  }
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets()) delete top;
  }
  void Put(const std::string& relative, const std::string& bytes) {
    tree_.Add(relative, "");
    test::WriteAll(tree_ / relative, bytes);
  }

  test::TempTree tree_;
  test::TempTree scratch_;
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
  std::sort(findings.begin(), findings.end());
  EXPECT_EQ(findings, (std::vector<std::string>{"broken reference", "same design", "same design"}));
  EXPECT_EQ(dialogs_.waitDepth, 0);

  // Every format: the ending decides, else the filter picked gives the ending.
  struct Case {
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
  dialogs_.saveAnswers.push_back({std::nullopt, 0});
  EXPECT_FALSE(audit->Save());

  dialogs_.folders.push_back(tree_ / "proj");
  TableWindow* census = ShowReleaseCensus(nullptr, dialogs_);
  ASSERT_NE(census, nullptr);
  EXPECT_EQ(Texts(*census->Table()),
            (std::vector<std::vector<std::string>>{{"2016", "4", "2", "2", "0", "0"}}));

  // No folder chosen: no window; a folder that cannot be listed: a message, no window.
  dialogs_.folders.push_back("");
  EXPECT_EQ(ShowReleaseCensus(nullptr, dialogs_), nullptr);
  dialogs_.folders.push_back(tree_ / "absent");
  EXPECT_EQ(ShowProjectAudit(nullptr, dialogs_), nullptr);
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().kind, "message");
  EXPECT_NE(dialogs_.shown.back().text.find("Cannot list the folder"), std::string::npos);
}

TEST_F(ProjectViews, WhereUsedListsEveryLevelAndLeavesTheListingAsItWas) {
  ResetFiles();
  const std::shared_ptr<Files> listing = AllFiles;
  AllFiles->Add(std::make_shared<File>());

  dialogs_.folders.push_back(tree_ / "proj");
  TableWindow* users = ShowWhereUsed(nullptr, dialogs_, tree_ / "proj/a.ipt");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(AllFiles, listing);
  EXPECT_EQ(AllFiles->Count(), 1u);
  const std::vector<std::string> captions = Captions(*users->Table());
  ASSERT_EQ(captions.size(), 11u);
  EXPECT_EQ(captions[0], "Level");
  EXPECT_EQ(captions[1], "Via");
  EXPECT_EQ(captions[3], "Filename");
  std::vector<std::vector<std::string>> uses;
  for (const auto& row : Texts(*users->Table())) uses.push_back({row[0], row[1], row[3]});
  EXPECT_EQ(uses, (std::vector<std::vector<std::string>>{{"1", "a.ipt", "sub.iam"},
                                                         {"2", "a.ipt > sub.iam", "top.iam"}}));
  // The next one starts in the folder chosen last.
  dialogs_.folders.push_back("");
  EXPECT_EQ(ShowWhereUsed(nullptr, dialogs_, tree_ / "proj/a.ipt"), nullptr);
  EXPECT_EQ(dialogs_.lastFolderStart, tree_ / "proj");
}

TEST_F(ProjectViews, TheMenusOfTheWindowOfferThem) {
  WindowServices services;
  services.dialogs = &dialogs_;
  services.settingsFile = scratch_ / "vellum.conf";
  services.logFolder = scratch_.Root();
  frmMain window(std::move(services));
  for (const char* name : {"mnuToolsAudit", "mnuToolsCensus", "pupmnuWhereUsed"}) {
    EXPECT_NE(window.findChild<QAction*>(name), nullptr) << name;
  }
  // The row's document is its Path and File name, wherever the nine stand in the list.
  auto files = std::make_shared<Files>();
  auto record = std::make_shared<File>();
  record->SetName("a.ipt");
  record->SetPath("/p/");
  record->SetProperties({PropertyCell{PropertyCell::Kind::Integer, "2", 2}});
  files->Add(record);
  files->Add(std::make_shared<File>());
  files->SetPropertyColumns({"Level"}, 1);
  FilesTableModel model;
  model.Show(files);
  QTableView list;
  list.setModel(&model);
  EXPECT_EQ(CurrentRowDocument(list), "");
  list.setCurrentIndex(model.index(0, 4));
  EXPECT_EQ(CurrentRowDocument(list), "/p/a.ipt");
  list.setCurrentIndex(model.index(1, 0));
  EXPECT_EQ(CurrentRowDocument(list), "") << "a record without a file name";
}

}  // namespace
}  // namespace vellum
