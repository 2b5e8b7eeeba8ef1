// Qt's file dialogs behind the seam: each showing starts clean and leaves nothing behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/QtDialogs.h"

namespace vellum {
namespace {

// Answers the next file dialog once it is up: records what its name field held, types `typed`
// and presses Enter.
void AnswerNextDialog(const QString& typed, QString& fieldAtOpen) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, typed, &fieldAtOpen] {
    QFileDialog* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* shown = qobject_cast<QFileDialog*>(top); shown && shown->isVisible())
        dialog = shown;
    }
    if (!dialog) return;
    timer->deleteLater();
    timer->stop();
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!field) {
      ADD_FAILURE() << "no file name field";
      dialog->reject();
      return;
    }
    fieldAtOpen = field->text();
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, typed);  // typing also starts the completer
    QTest::keyClick(field, Qt::Key_Return);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "Enter did not accept";
      dialog->reject();
    }
  });
  timer->start(10);
}

bool AnyVisibleWindowBut(const QWidget* window) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != window && top->isVisible()) return true;
  }
  return false;
}

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

TEST(QtDialogs, EachFileDialogOpensCleanAndLeavesNothing) {
  EnsureApplication();
  const QString folder = QDir::tempPath();
  QWidget window;
  window.show();
  QtDialogs dialogs(&window);
  dialogs.SetSaveFilter("Excel 2002 Format (*.xls)|*.xls|Vellum Format (*.vlm)|*.vlm", 2);

  OpenFileRequest request{"Inventor File Selection",
                          folder.toStdString(),
                          {"Assembly File (*.iam)", "Drawing File (*.idw)"},
                          "iam"};
  QString fieldAtOpen = "unset";
  for (const char* typed : {"a.iam", "b.iam"}) {
    AnswerNextDialog(typed, fieldAtOpen);
    const std::string chosen = dialogs.AskOpenFileName(request);
    EXPECT_EQ(fieldAtOpen.toStdString(), "") << "the field holds nothing of an earlier showing";
    EXPECT_EQ(chosen, (folder + "/" + typed).toStdString());
    EXPECT_TRUE(window.findChildren<QFileDialog*>().isEmpty());
    EXPECT_FALSE(AnyVisibleWindowBut(&window)) << "no pop-up stays on screen";
  }

  AnswerNextDialog("week.vlm", fieldAtOpen);
  const auto saved = dialogs.AskSaveFileName(folder.toStdString(), "VellumReport");
  EXPECT_EQ(fieldAtOpen.toStdString(), "VellumReport");
  EXPECT_EQ(saved.value_or(""), (folder + "/week.vlm").toStdString());
  EXPECT_EQ(dialogs.SaveFilterIndex(), 2) << "the filter survives the dialog";
  EXPECT_TRUE(window.findChildren<QFileDialog*>().isEmpty());
  EXPECT_FALSE(AnyVisibleWindowBut(&window));
}

}  // namespace
}  // namespace vellum
