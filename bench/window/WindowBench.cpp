// Fills the window's list with many records and reports the fill time and the peak memory.
// With --show SECONDS it keeps the filled window open with rows selected and the list's
// pop-up menu open, for looking at it. With --scan FOLDER the window runs a real Global Part
// Search of FOLDER instead, and the whole run is timed.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/frmMain.h"
#include "core/Dialogs.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Globals.h"
#include "records/Files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers the one folder question and prints every message.
class BenchDialogs : public vellum::Dialogs {
 public:
  void ShowMessage(const std::string& text, vellum::MessageIcon) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::string AskOpenFileName(const vellum::OpenFileRequest&) override { return {}; }
  void SetSaveFilter(const std::string&, int) override {}
  std::optional<std::string> AskSaveFileName(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  int SaveFilterIndex() const override { return 1; }
  std::string AskFolder(const std::string&, const std::string&) override { return folder; }
  std::string AskText(const std::string&, const std::string&) override { return {}; }
  std::string folder = "/home/user/projects/pump";
  void SetWaitCursor(bool) override {}
};

class NoServer : public vellum::ApprenticeServerComponent {
 public:
  std::shared_ptr<vellum::Document> Open(const std::string&) override { return nullptr; }
  vellum::StartFolderObject StartFolder() override { return vellum::StartFolderObject("/"); }
};

// Texts as long as a real listing's.
std::shared_ptr<vellum::File> MakeRecord(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "%06d", i);
  auto file = std::make_shared<vellum::File>();
  file->SetBrowserName(std::string("Bracket-") + id + ".ipt");
  file->SetName(std::string("Bracket-") + id + ".ipt");
  file->SetPath("/home/user/projects/pump-assembly/parts/sub-" + std::to_string(i % 97) + "/");
  file->SetDirty("False");
  file->SetHealthStatus("UpToDateHealth");
  file->SetCompacted(i % 3 ? "False" : "True");
  file->SetVersionCreated("Autodesk Inventor 2019 (Build 230150000, 150)");
  file->SetVersionLastSaved("Autodesk Inventor 2023 (Build 270157000, 157)");
  char guid[40];
  std::snprintf(guid, sizeof guid, "{929990CB-4C5B-202B-1A2C-%012X}", i);
  file->SetInternalName(guid);
  return file;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100000;
  int showSeconds = 0;
  bool arrange = false;
  std::string scanFolder;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scan") && i + 1 < argc) scanFolder = argv[++i];
    if (!std::strcmp(argv[i], "--records") && i + 1 < argc) count = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--show") && i + 1 < argc) showSeconds = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--arrange")) arrange = true;
  }
  QApplication app(argc, argv);
  BenchDialogs dialogs;
  Clock::time_point gathered;
  vellum::WindowServices services;
  services.dialogs = &dialogs;
  services.createServer = [] { return std::make_shared<NoServer>(); };
  services.logFolder = "/tmp";
  services.saveFolder = "/tmp";
  // The nine columns alone, whatever the user has chosen in the window.
  services.settingsFile = "/tmp/vellum-window-bench-none.conf";
  services.gathering = [&](vellum::ListingMode, const std::string&, const vellum::ListingOptions&) {
    vellum::ResetFiles();
    for (int i = 1; i <= count; ++i) vellum::AllFiles->Add(std::move(*MakeRecord(i)));
    gathered = Clock::now();
    return vellum::ListingResult{};
  };
  if (!scanFolder.empty()) {
    dialogs.folder = scanFolder;
    services.createServer = vellum::CreateApprenticeServer;
    services.gathering = nullptr;  // the real gathering
  }
  vellum::frmMain window(services);
  window.show();
  QCoreApplication::processEvents();
  if (!scanFolder.empty()) {
    const Clock::time_point start = Clock::now();
    window.findChild<QAction*>("mnuToolsSearch")->trigger();
    QCoreApplication::processEvents();
    std::printf("records %zu\nscan_seconds %.4f\npeak_rss_mb %.1f\n",
                vellum::AllFiles ? vellum::AllFiles->Count() : 0,
                std::chrono::duration<double>(Clock::now() - start).count(), PeakMegabytes());
    return 0;
  }

  window.findChild<QAction*>("mnuToolsSearch")->trigger();
  QCoreApplication::processEvents();  // the first paint of the filled list
  const double fillSeconds = std::chrono::duration<double>(Clock::now() - gathered).count();
  std::printf("records %d\nfill_seconds %.4f\npeak_rss_mb %.1f\n", count, fillSeconds,
              PeakMegabytes());

  if (arrange) {
    // What a user waits for: a sort by the file name, a text typed into the filter.
    QTableView* list = window.ListViewFiles();
    Clock::time_point start = Clock::now();
    list->sortByColumn(1, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    const double sortSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    window.FilterField()->setText("sub-5/");
    // A long list is filtered once the typing pauses (150 ms, counted in).
    while (list->model()->rowCount() == count &&
           Clock::now() - start < std::chrono::seconds(120)) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    QCoreApplication::processEvents();
    const double filterSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("sort_seconds %.4f\nfilter_seconds %.4f\nshown %d\npeak_rss_mb %.1f\n", sortSeconds,
                filterSeconds, list->model()->rowCount(), PeakMegabytes());
  }
  if (showSeconds <= 0) return 0;
  QTableView* list = window.ListViewFiles();
  for (int row : {1, 2, 4}) {
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  window.findChild<QAction*>("pupmnuGridOn")->trigger();
  QTimer::singleShot(300, [&] {
    window.findChild<QAction*>("pupmnuDelete")->setEnabled(list->model()->rowCount() > 0);
    window.ListviewMenu()->popup(list->viewport()->mapToGlobal(QPoint(260, 70)));
  });
  QTimer::singleShot(showSeconds * 1000, &app, &QApplication::quit);
  return QApplication::exec();
}
