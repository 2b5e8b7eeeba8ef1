// Qt's file dialogs behind the seam: each showing starts clean and leaves nothing behind.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TempTree.h"
#include "app/QtDialogs.h"

namespace vellum {
namespace {

// The dialog of that kind on the screen, if one is.
template <typename Dialog>
Dialog* Shown() {
  Dialog* dialog = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Hidden dialogs are passed over, as Qt may still list one that is closed but not yet deleted.
    if (auto* shown = qobject_cast<Dialog*>(top); shown && shown->isVisible()) dialog = shown;
  }
  return dialog;
}

// Answers the next file dialog once it is up: records what its name field held, types `typed`
// and presses Enter, or cancels when `typed` is empty.
void AnswerNextDialog(const QString& typed, QString& fieldAtOpen) {
  // The question blocks its caller in an event loop of its own, so the answer has to come from a
  // timer started beforehand. The timer has no parent and deletes itself; fieldAtOpen is held by
  // reference and has to outlive the showing.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, typed, &fieldAtOpen] {
    QFileDialog* dialog = Shown<QFileDialog>();
    // Not up yet: the next tick looks again.
    if (!dialog) return;
    timer->deleteLater();
    // deleteLater takes effect only later, and the wait below handles events, so without the stop
    // the timer would fire again in the middle of this answer.
    timer->stop();
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!field) {
      ADD_FAILURE() << "no file name field";
      dialog->reject();
      return;
    }
    fieldAtOpen = field->text();
    if (typed.isEmpty()) {
      dialog->reject();
      return;
    }
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, typed);  // typing also starts the completer
    // The dialog takes the name once it has looked at its folder, which slow builds take time for.
    const auto* buttons = dialog->findChild<QDialogButtonBox*>();
    // Looks for the accepting button by its role, so it does not depend on the button's text;
    // without such a button the wait runs out.
    const auto ready = [buttons] {
      for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) return button->isEnabled();
      }
      return false;
    };
    if (!buttons || !QTest::qWaitFor(ready, 5000)) {
      ADD_FAILURE() << "the dialog never took " << typed.toStdString();
      dialog->reject();
      return;
    }
    // Keys go where the user's would: to a completion pop-up while one is up, which may take
    // the first Enter.
    for (int i = 0; i < 3 && dialog->isVisible(); ++i) {
      QWidget* popup = QApplication::activePopupWidget();
      QTest::keyClick(popup ? popup : field, Qt::Key_Return);
    }
    if (dialog->isVisible()) {
      ADD_FAILURE() << "Enter did not accept " << typed.toStdString();
      // Closes the dialog all the same, so the blocked caller returns and the test fails instead
      // of hanging.
      dialog->reject();
    }
  });
  timer->start(10);
}

bool AnyVisibleWindowBut(const QWidget* window) {
  // Completion pop-ups are top-level widgets too, so one left open by a dialog is found here.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != window && top->isVisible()) return true;
  }
  return false;
}

void EnsureApplication() {
  // Static, because QApplication keeps references to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

TEST(QtDialogs, EachFileDialogOpensCleanAndLeavesNothing) {
  EnsureApplication();
  const test::TempTree tree({"a.iam", "b.iam"});
  const QString folder = QString::fromStdString(tree.Root());
  QWidget window;
  window.show();
  QtDialogs dialogs(&window);
  dialogs.SetSaveFilter("Excel 2002 Format (*.xls)|*.xls|Vellum Format (*.vlm)|*.vlm", 2);

  OpenFileRequest request{"Inventor File Selection",
                          folder.toStdString(),
                          {"Assembly File (*.iam)", "Drawing File (*.idw)"},
                          "iam"};
  // A marker that no dialog puts in the field, so a showing that was never answered does not go
  // unnoticed.
  QString fieldAtOpen = "unset";
  for (const char* typed : {"a.iam", "b.iam"}) {
    // Has to come before the question, which does not return until it is answered. The second
    // round, with b.iam, would find a.iam in the field if the dialog kept it.
    AnswerNextDialog(typed, fieldAtOpen);
    const std::string chosen = dialogs.AskOpenFileName(request);
    EXPECT_EQ(fieldAtOpen.toStdString(), "") << "the field holds nothing of an earlier showing";
    EXPECT_EQ(chosen, (folder + "/" + typed).toStdString());
    EXPECT_TRUE(window.findChildren<QFileDialog*>().isEmpty());
    EXPECT_FALSE(AnyVisibleWindowBut(&window)) << "no pop-up stays on screen";
  }

  AnswerNextDialog("", fieldAtOpen);
  EXPECT_EQ(dialogs.AskSaveFileName(folder.toStdString(), "VellumReport"), std::nullopt);
  EXPECT_EQ(fieldAtOpen.toStdString(), "VellumReport");
  // The filter set at the start is still the chosen one: neither the open dialogs nor the
  // cancelled save changed it.
  EXPECT_EQ(dialogs.SaveFilterIndex(), 2);
  EXPECT_TRUE(window.findChildren<QFileDialog*>().isEmpty());
  EXPECT_FALSE(AnyVisibleWindowBut(&window));
}

TEST(QtDialogs, TheTextQuestionGivesWhatWasTypedOrNothing) {
  EnsureApplication();
  QWidget window;
  window.show();
  QtDialogs dialogs(&window);
  for (const QString& typed : {QString("Cost Code"), QString()}) {
    QString label;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, typed, &label] {
      QInputDialog* dialog = Shown<QInputDialog>();
      if (!dialog) return;
      timer->deleteLater();
      timer->stop();
      label = dialog->labelText();
      auto* field = dialog->findChild<QLineEdit*>();
      // A missing field also ends in a rejection, so the question returns and the comparison below
      // fails instead of the test hanging.
      if (typed.isEmpty() || !field) {
        dialog->reject();
        return;
      }
      QTest::keyClicks(field, typed);
      QTest::keyClick(field, Qt::Key_Return);
    });
    timer->start(10);
    const std::string answer = dialogs.AskText("Custom property", "Name of the property:");
    EXPECT_EQ(answer, typed.toStdString());
    EXPECT_EQ(label, "Name of the property:");
    EXPECT_FALSE(AnyVisibleWindowBut(&window));
  }
}

TEST(QtDialogs, TheSaveQuestionOffersCancelAndEscTakesIt) {
  EnsureApplication();
  QWidget window;
  window.show();
  QtDialogs dialogs(&window);
  const std::pair<int, Answer> cases[] = {
      {Qt::Key_Escape, Answer::Cancel}, {Qt::Key_Y, Answer::Yes}, {Qt::Key_N, Answer::No}};
  for (const auto& [key, expected] : cases) {
    QStringList buttons;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, key, &buttons] {
      QMessageBox* box = Shown<QMessageBox>();
      if (!box) return;
      timer->deleteLater();
      timer->stop();
      for (QAbstractButton* button : box->buttons()) buttons << button->text();
      // Esc is sent as a real key, since what it maps to is the point. For the other two the key
      // only names the button to click.
      if (key == Qt::Key_Escape) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        box->button(key == Qt::Key_Y ? QMessageBox::Yes : QMessageBox::No)->click();
      }
    });
    timer->start(10);
    EXPECT_EQ(dialogs.AskYesNoCancel("Do you want to save ?", "Current session not saved !"),
              expected);
    EXPECT_EQ(buttons.size(), 3) << buttons.join(",").toStdString();
    EXPECT_FALSE(AnyVisibleWindowBut(&window));
  }
}
TEST(QtDialogs, OpenTakesACompletionAndRefusesANameThatDoesNotExist) {
  EnsureApplication();
  // Both names begin with "Gim", but the dialog opens with the assembly filter, so only the .iam
  // is there to complete to.
  const test::TempTree tree({"Gimbal Assembly.iam", "Gim.idw"});
  const QString folder = QString::fromStdString(tree.Root());
  QWidget window;
  window.show();
  QtDialogs dialogs(&window);
  const OpenFileRequest request{"Inventor File Selection",
                                folder.toStdString(),
                                {"Assembly File (*.iam)", "Drawing File (*.idw)"},
                                "iam"};
  struct Case {
    const char* typed;
    const char* chosen;  // empty: refused, then cancelled
    bool popup;          // Enter goes to the completion pop-up
  };
  const Case cases[] = {
      {"Gim", "Gimbal Assembly.iam", true},
      {"Gimbal Assembly.iam", "Gimbal Assembly.iam", false},
      {"Nothing.iam", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QStringList refusals;
    bool typed = false;
    auto* timer = new QTimer;
    // Unlike the timers above, this one keeps running, because a refusal's message box may come up
    // after the name is typed. It captures the locals by reference, so it is deleted before they
    // go out of scope.
    QObject::connect(timer, &QTimer::timeout, [&] {
      // The box lies over the file dialog and is the active modal widget while it is up. It is
      // closed first; a later tick finds the dialog again.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        refusals << box->text();
        box->accept();
        return;
      }
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (typed) {
        // A refusal leaves the dialog open, so it is cancelled here to let the question return.
        // Without a refusal the tick does nothing and the dialog closes by itself.
        if (!refusals.isEmpty()) dialog->reject();
        return;
      }
      // Set before the wait below, which handles events and so lets this timer fire again;
      // otherwise the name would be typed twice.
      typed = true;
      // Completions come from the folder's listing, which the dialog reads in the background.
      auto* files = dialog->findChild<QAbstractItemView*>("listView");
      const auto listed = [files] {
        return files && files->model()->rowCount(files->rootIndex()) > 0;
      };
      if (!QTest::qWaitFor(listed, 5000)) ADD_FAILURE() << "the folder was never listed";
      auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
      field->setFocus();
      QTest::keyClicks(field, c.typed);
      // From a timer of its own: a refusal's message box waits in there for this one.
      QTimer::singleShot(0, [field, &c] {
        // The pop-up comes once the dialog has read its folder.
        const auto popupUp = [] { return QApplication::activePopupWidget() != nullptr; };
        if (c.popup && !QTest::qWaitFor(popupUp, 5000)) ADD_FAILURE() << "no completion pop-up";
        QWidget* popup = QApplication::activePopupWidget();
        // The key goes to the pop-up when there is one, which then gives its completion in place
        // of "Gim"; otherwise the field takes it.
        QTest::keyClick(popup ? popup : field, Qt::Key_Return);
      });
    });
    timer->start(20);
    const std::string chosen = dialogs.AskOpenFileName(request);
    timer->stop();
    delete timer;
    if (*c.chosen) {
      EXPECT_EQ(chosen, (folder + "/" + c.chosen).toStdString());
      EXPECT_TRUE(refusals.isEmpty()) << refusals.join("|").toStdString();
    } else {
      EXPECT_EQ(chosen, "");
      // Exactly one refusal, and checked before the list is indexed below.
      ASSERT_EQ(refusals.size(), 1);
      EXPECT_TRUE(refusals[0].contains("File not found")) << refusals[0].toStdString();
    }
    EXPECT_FALSE(AnyVisibleWindowBut(&window));
  }
}

}  // namespace
}  // namespace vellum
