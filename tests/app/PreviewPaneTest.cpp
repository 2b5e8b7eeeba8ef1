// The preview pane: the picture of the row asked for last, nothing for a document without one,
// and the window's View > Preview remembered between runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "ScriptedDialogs.h"
#include "app/PreviewPane.h"
#include "app/frmMain.h"

namespace vellum {
namespace {

const std::string Samples = VELLUM_SAMPLES_DIR;

void TheApp() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);  // the other tests may have made it
}

// Asks for the documents in turn and waits until the pane shows one.
void Show(PreviewPane& pane, const std::vector<std::pair<std::string, QString>>& documents) {
  QSignalSpy shown(&pane, &PreviewPane::Shown);
  for (const auto& [path, name] : documents) pane.ShowDocument(path, name);
  if (shown.count() == 0) ASSERT_TRUE(shown.wait(5000));
  EXPECT_EQ(shown.count(), 1);
  EXPECT_FALSE(pane.Reading());
}

TEST(PreviewPane, ShowsThePictureOfTheLastDocumentAskedFor) {
  TheApp();
  if (!std::filesystem::exists(Samples + "/ied2/Part6.ipt")) GTEST_SKIP() << "no samples";
  PreviewPane pane;
  pane.resize(240, 300);
  pane.show();
  struct Case {
    std::string path;
    int side;  // 0: no picture
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/ied2/Part6.ipt", 180},
           {"/kossel-xxl/Part 1.ipt", 0},  // stores none
           {"/2020cad/1003-11-CL.ipt", 512},
           {"/no/such/document.ipt", 0},
       }) {
    SCOPED_TRACE(c.path);
    Show(pane, {{Samples + c.path, "shown.ipt"}});
    EXPECT_EQ(pane.Picture().width(), c.side);
    EXPECT_EQ(pane.FileName(), "shown.ipt");
  }
  // Moving on before a picture arrives: only the last row's is shown.
  Show(pane, {{Samples + "/2020cad/1003-11-CL.ipt", "first.ipt"},
              {Samples + "/ied2/Part6.ipt", "last.ipt"}});
  EXPECT_EQ(pane.Picture().width(), 180);
  EXPECT_EQ(pane.FileName(), "last.ipt");
  pane.ShowDocument({}, {});
  EXPECT_TRUE(pane.Picture().isNull());
}

TEST(PreviewPane, TheWindowRemembersWhetherItIsShown) {
  TheApp();
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vellum-preview-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string settingsFile = (folder / "vellum.conf").string();
  test::ScriptedDialogs dialogs;
  const auto make = [&] {
    WindowServices services;
    services.dialogs = &dialogs;
    services.logFolder = folder.string();
    services.settingsFile = settingsFile;
    return std::make_unique<frmMain>(services);
  };
  {
    auto window = make();
    auto* preview = window->findChild<QAction*>("mnuViewPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->isChecked());
    EXPECT_TRUE(window->findChild<PreviewPane*>()->isHidden());
    preview->trigger();
    EXPECT_FALSE(window->findChild<PreviewPane*>()->isHidden());
  }
  {
    auto window = make();
    EXPECT_TRUE(window->findChild<QAction*>("mnuViewPreview")->isChecked());
    EXPECT_FALSE(window->findChild<PreviewPane*>()->isHidden());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vellum
