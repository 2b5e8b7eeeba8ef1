// The save flow: dialog, caption as the current report file, dispatch by filter, failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Fakes.h"
#include "ScriptedDialogs.h"
#include "TempTree.h"
#include "TestGlobals.h"
#include "core/Error.h"
#include "records/Files.h"
#include "reports/ExcelReport.h"
#include "reports/SaveFlow.h"

namespace vellum {
namespace {

using test::SaveAnswer;
using test::ScriptedDialogs;

// Plays the window in these tests. The caption is a plain string, because the flow keeps the
// current file name there between two saves. The filter index comes from the dialogs, so a filter
// scripted into an answer is the one the flow sees when it picks a writer.
class FakeHost : public ReportHost {
 public:
  explicit FakeHost(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}
  std::string Caption() const override { return caption; }
  void SetCaption(const std::string& value) override { caption = value; }
  int SaveFilterIndex() const override { return dialogs_.SaveFilterIndex(); }
  std::string SaveFolder() const override { return folder; }
  // Keeps the names in the order they were told, so a test can see that a failed write announces
  // nothing.
  void ReportWritten(const std::string& fileName) override { reportsWritten.push_back(fileName); }

  std::string caption = UnnamedCaption;
  std::string folder = "/opt/vellum-program";
  std::vector<std::string> reportsWritten;

 private:
  // A reference, not a copy: the dialogs must outlive the host, and a later change of their filter
  // is seen here at once.
  ScriptedDialogs& dialogs_;
};

// One run of a fake writer. The wait depth is copied during the run, because the flow has already
// put it back to 0 by the time a test looks.
struct Call {
  std::string writer;
  std::string fileName;
  int waitDepth;
};

class SaveFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    dialogs.SetSaveFilter("Excel 2002 Format (*.xls)|*.xls|Vellum Format (*.vlm)|*.vlm", 1);
    // The three fakes only record their call and ignore the notice callback, so no file is touched
    // unless a test brings the default writers. They capture the fixture itself, which lives as
    // long as they do.
    writers.excel = [this](const std::string& name, const ReportNotice&) { Record("excel", name); };
    writers.text = [this](const std::string& name, const ReportNotice&) { Record("text", name); };
    writers.html = [this](const std::string& name, const ReportNotice&) { Record("html", name); };
  }
  void TearDown() override { ResetGlobals(); }

  // The call is stored before the throw, so a failing writer still leaves its trace. The throw
  // copies the error, so failWith stays set and later writes in the same test fail as well.
  void Record(const std::string& writer, const std::string& name) {
    calls.push_back({writer, name, dialogs.waitDepth});
    if (failWith) throw *failWith;
  }

  ScriptedDialogs dialogs;
  // Built from the dialogs, so it has to stand after them: members are initialised in the order
  // they are declared.
  FakeHost host{dialogs};
  ReportWriters writers;
  std::vector<Call> calls;
  // While this is set, each of the three recorders throws it. Empty means that they succeed.
  std::optional<Error> failWith;
};

TEST_F(SaveFlowTest, CancelWritesNothingShowsNothing) {
  // The answer has no name but does carry filter 2. The index check below would read 2 if a
  // cancelled dialog's filter were taken over.
  dialogs.saveAnswers.push_back({std::nullopt, 2});
  EXPECT_FALSE(SaveListing(dialogs, host, "VellumReport", writers));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(dialogs.Messages().empty());
  EXPECT_EQ(host.caption, UnnamedCaption);
  EXPECT_EQ(dialogs.SaveFilterIndex(), 1) << "a cancelled dialog keeps the filter";
  EXPECT_EQ(dialogs.waitCalls, 0);

  dialogs.saveAnswers.push_back({std::nullopt});
  // Asked directly, a cancelled dialog comes back as an empty name, so an empty string means "no
  // file" to the caller.
  EXPECT_EQ(AskSaveFileName(dialogs, host, "VellumReport"), "");
}

TEST_F(SaveFlowTest, DialogOpensInTheHostsSaveFolderWithDefaultName) {
  dialogs.saveAnswers.push_back({"/r/out.xls"});
  EXPECT_EQ(AskSaveFileName(dialogs, host, "VellumReport"), "/r/out.xls");
  EXPECT_EQ(dialogs.lastSaveFolder, "/opt/vellum-program");
  EXPECT_EQ(dialogs.lastSaveName, "VellumReport");
}

// One answer serves two saves. The first save puts the path into the caption and the second takes
// it from there, which is why just one save dialog is counted at the end.
TEST_F(SaveFlowTest, VellumFormatThenSaveAgainWritesSamePathWithoutDialog) {
  dialogs.saveAnswers.push_back({"/reports/week.vlm", 2});
  EXPECT_TRUE(SaveListing(dialogs, host, "VellumReport", writers));
  EXPECT_EQ(host.caption, "Vellum - /reports/week.vlm");
  EXPECT_TRUE(SaveListing(dialogs, host, "VellumReport", writers));
  ASSERT_EQ(calls.size(), 2u);
  for (const Call& call : calls) {
    EXPECT_EQ(call.writer, "text");
    EXPECT_EQ(call.fileName, "/reports/week.vlm");
    EXPECT_EQ(call.waitDepth, 1) << "the wait cursor is on while the writer runs";
  }
  EXPECT_EQ(dialogs.Of("save").size(), 1u);
  EXPECT_EQ(dialogs.waitDepth, 0);
}

// A known extension wins over the filter, in any case of letters: "/r/REPORT.VLM" goes to text
// under filter 1. With an unknown one the filter decides, so "/r/report.txt" is text under filter
// 2 and html under filter 3. Only the last extension counts: "/r/x.vlm.bak" is unknown and goes to
// excel by filter 1.
TEST_F(SaveFlowTest, TheNamesExtensionElseTheFilterChoosesTheWriter) {
  struct Case {
    int filterIndex;
    std::string name;
    std::string writer;  // empty: none
  };
  const Case cases[] = {
      {1, "/r/helios8.vlm", "text"},  // typed over the spreadsheet filter
      {2, "/r/report.xls", "excel"}, {1, "/r/REPORT.VLM", "text"}, {2, "/r/Report.Xls", "excel"},
      {1, "/r/report", "excel"},     {2, "/r/report.txt", "text"}, {1, "/r/x.vlm.bak", "excel"},
      {4, "/r/report.txt", ""},      {4, "/r/report.vlm", "text"}, {3, "/r/report.txt", "html"},
      {1, "/r/page.HTM", "html"},    {2, "/r/page.html", "html"},  {3, "/r/page.xls", "excel"},
  };
  for (const Case& c : cases) {
    calls.clear();
    // Set by hand, because WriteReport is given the name and opens no dialog that could choose a
    // filter.
    dialogs.filterIndex = c.filterIndex;
    EXPECT_TRUE(WriteReport(dialogs, host, c.name, writers));
    if (c.writer.empty()) {
      // Filter 4 has no writer and ".txt" chooses none, so nothing is called. The flow still
      // returns true, sets the caption and announces the name, as the checks after this branch
      // show.
      EXPECT_TRUE(calls.empty()) << c.name;
    } else {
      ASSERT_EQ(calls.size(), 1u) << c.name;
      EXPECT_EQ(calls[0].writer, c.writer) << c.name;
      EXPECT_EQ(calls[0].fileName, c.name);
    }
    EXPECT_EQ(host.caption, "Vellum - " + c.name);
    EXPECT_EQ(host.reportsWritten.back(), c.name);
  }
  EXPECT_TRUE(dialogs.Messages().empty());
}

// The filter's extension is appended, never swapped in: "/r/report.txt" under filter 1 stays as
// typed. A leading dot, as in ".hidden", and a bare dot at the end do not count as an extension,
// so "/r/report." becomes "/r/report..vlm" with both dots kept.
TEST_F(SaveFlowTest, ANameWithoutExtensionGetsTheFiltersOne) {
  struct Case {
    std::string typed;
    int filterIndex;
    std::string name;
  };
  const Case cases[] = {
      {"/r/VellumReport", 1, "/r/VellumReport.xls"},
      {"/r/VellumReport", 2, "/r/VellumReport.vlm"},
      {"/r/VellumReport", 3, "/r/VellumReport.html"},
      {"/r/v1.2/VellumReport", 2, "/r/v1.2/VellumReport.vlm"},  // a dot in a folder is no extension
      {"/r/.hidden", 1, "/r/.hidden.xls"},
      {"/r/report.", 2, "/r/report..vlm"},
      {"/r/report.txt", 1, "/r/report.txt"},
      {"/r/report.VLM", 1, "/r/report.VLM"},
  };
  for (const Case& c : cases) {
    dialogs.saveAnswers.push_back({c.typed, c.filterIndex});
    EXPECT_EQ(AskSaveFileName(dialogs, host, "VellumReport"), c.name) << c.typed;
  }
  // Enter on the default name writes the spreadsheet under its proper name.
  dialogs.saveAnswers.push_back({"/r/VellumReport", 1});
  EXPECT_TRUE(SaveListing(dialogs, host, "VellumReport", writers));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].writer, "excel");
  EXPECT_EQ(calls[0].fileName, "/r/VellumReport.xls");
  EXPECT_EQ(host.caption, "Vellum - /r/VellumReport.xls");
}

TEST_F(SaveFlowTest, FailedWriteShowsOneMessageAndKeepsCaption) {
  // The caption already names a file, so this save goes straight to the writer and no dialog
  // answer is scripted.
  host.caption = "Vellum - /old/report.xls";
  failWith = Error(ErrorNumber::NoConnection, "OLE connection not possible");
  EXPECT_FALSE(SaveListing(dialogs, host, "VellumReport", writers)) << "not written";
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, "message");
  EXPECT_EQ(dialogs.shown[0].text, "OLE connection not possible");
  EXPECT_EQ(dialogs.shown[0].title, "Vellum");
  EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(host.caption, "Vellum - /old/report.xls");
  EXPECT_EQ(dialogs.waitDepth, 0) << "the pointer is back to the default";
  EXPECT_TRUE(host.reportsWritten.empty());

  // An unnamed listing that failed to save asks for a name again.
  host.caption = UnnamedCaption;
  dialogs.saveAnswers.push_back({"/r/a.xls"});
  // failWith is still set, so the write fails after the dialog has given a name. The caption must
  // stay unnamed: with "/r/a.xls" in it, the next save would skip the dialog.
  SaveListing(dialogs, host, "VellumReport", writers);
  EXPECT_EQ(host.caption, UnnamedCaption);
  dialogs.saveAnswers.push_back({std::nullopt});
  EXPECT_FALSE(SaveListing(dialogs, host, "VellumReport", writers));
}

// The thrown type is a standard exception, not the program's Error. The flow has to catch this
// kind too, show its text and undo the wait cursor on the way out.
TEST_F(SaveFlowTest, ForeignExceptionFromWriterIsShownToo) {
  writers.excel = [](const std::string&, const ReportNotice&) {
    throw std::runtime_error("out of room");
  };
  EXPECT_FALSE(WriteReport(dialogs, host, "/r/a.xls", writers));
  EXPECT_EQ(dialogs.Messages(), std::vector<std::string>{"out of room"});
  EXPECT_EQ(host.caption, UnnamedCaption);
  EXPECT_EQ(dialogs.waitDepth, 0);
}

// The name starts two characters after the first hyphen, past the hyphen and its blank, so hyphens
// inside the path survive. "Vellum -" ends before that point and gives an empty name, not an
// error.
TEST_F(SaveFlowTest, FileNameFromCaption) {
  const std::pair<std::string, std::string> cases[] = {
      {"Vellum - /home/a-b/c-d/re-port.vlm", "/home/a-b/c-d/re-port.vlm"},
      {"Vellum - /x", "/x"},
      {"Vellum - ", ""},
      {"Vellum -", ""},
      {"abc", "bc"},  // no hyphen: one character dropped
  };
  for (const auto& [caption, name] : cases)
    EXPECT_EQ(FileNameFromCaption(caption), name) << caption;
}

TEST_F(SaveFlowTest, HyphenatedNamesSurviveTheCaptionRoundTrip) {
  // The name holds the caption's own "Vellum - " as well as other hyphens. A cut at the last
  // hyphen, or at the last "Vellum - ", would lose the folders.
  const std::string name = "/srv/team-a/2026-12-22/Vellum - report-1.vlm";
  dialogs.saveAnswers.push_back({name, 2});
  SaveListing(dialogs, host, "VellumReport", writers);
  SaveListing(dialogs, host, "VellumReport", writers);
  ASSERT_EQ(calls.size(), 2u);
  // The second call is the one that matters: its name has been through the caption, while the
  // first came from the dialog.
  EXPECT_EQ(calls[1].fileName, name);
}

// The window's save of a workbook with a text too long for a cell: saved, and told once after.
TEST_F(SaveFlowTest, AWorkbookWithACutTextIsSavedAndTheCutIsShownOnce) {
  test::TempTree dir;
  ResetFiles();
  AllFiles->Add(test::MakeRecord({"b", "b.ipt", "/cad/"}));
  AllFiles->SetPropertyColumns({"Notes"});
  // Item counts from 1, and the one property cell belongs to the one column "Notes". Its 40,000
  // characters exceed the 32,767 a cell holds, so the writer has to cut it.
  AllFiles->Item(1)->SetProperties(
      {PropertyCell{PropertyCell::Kind::Text, std::string(40000, 'n'), 0}});
  const std::string target = dir / "r.xls";
  // A cut text is a notice, not a failure: the write returns true, and the caption and file follow
  // as usual.
  EXPECT_TRUE(WriteReport(dialogs, host, target, DefaultReportWriters([] { return AllFiles; })));
  EXPECT_EQ(dialogs.Messages(),
            std::vector<std::string>{"The text of the column \"Notes\" of \"/cad/b.ipt\" is longer "
                                     "than an Excel 97-2003 cell holds (32,767 characters) and "
                                     "was cut there."});
  EXPECT_EQ(host.caption, "Vellum - " + target);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"r.xls"});
}

// The program's own writers write the listing they are given at the time, a page too.
TEST_F(SaveFlowTest, TheDefaultWritersWriteTheListingOfTheMomentInEachFormat) {
  test::TempTree dir;
  const auto listingOf = [](const std::string& name) {
    auto files = std::make_shared<Files>();
    files->Add(test::MakeRecord({name, name + ".ipt", "/cad/"}));
    return files;
  };
  std::shared_ptr<const Files> listing = listingOf("b");
  // The getter captures the variable by reference, and the variable gets a new listing after the
  // writers are made. Finding "c" in both files shows that the getter is asked at each write, not
  // once at the start.
  const ReportWriters writers = DefaultReportWriters([&listing] { return listing; });
  listing = listingOf("c");
  ASSERT_TRUE(WriteReport(dialogs, host, dir / "r.vlm", writers));
  ASSERT_TRUE(WriteReport(dialogs, host, dir / "r.html", writers));
  std::ifstream vlm(dir / "r.vlm", std::ios::binary), html(dir / "r.html", std::ios::binary);
  std::stringstream vlmBytes, htmlBytes;
  vlmBytes << vlm.rdbuf();
  htmlBytes << html.rdbuf();
  EXPECT_EQ(vlmBytes.str(), "c|c.ipt|/cad/||||||\r\n");
  // A backward search that may start no later than position 0 can match only there, so this tests
  // the beginning of the page.
  EXPECT_EQ(htmlBytes.str().rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(htmlBytes.str().find("<td>c.ipt</td>"), std::string::npos);
  EXPECT_TRUE(dialogs.Messages().empty());
}

TEST_F(SaveFlowTest, RealTextWriterThroughTheFlow) {
  const auto dir = std::filesystem::temp_directory_path() / "vellum-saveflow-test";
  // Clears what an aborted earlier run may have left, since the folder name is fixed.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ResetFiles();
  for (const char* name : {"a.ipt", "b.ipt"}) {
    AllFiles->Add(test::MakeRecord({"", name}));
  }
  const std::string target = (dir / "out-1.vlm").string();
  dialogs.saveAnswers.push_back({target, 2});
  EXPECT_TRUE(
      SaveListing(dialogs, host, "VellumReport", DefaultReportWriters([] { return AllFiles; })));
  std::ifstream in(target, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "|a.ipt|||||||\r\n|b.ipt|||||||\r\n");
  EXPECT_EQ(host.caption, "Vellum - " + target);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vellum
