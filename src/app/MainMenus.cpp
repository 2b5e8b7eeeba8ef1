// The window's menus and the list's pop-up.
#include "app/MainMenus.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vellum {
namespace {

// The menu owns the item. With keys left out the shortcut is empty, which means none. The object
// name lets the item be found with findChild.
QAction* Item(QMenu& menu, const char* text, const char* name, QKeySequence keys = {}) {
  QAction* item = menu.addAction(text);
  item->setObjectName(name);
  item->setShortcut(keys);
  return item;
}

// The menu bar owns the menu, and menus stand in it in the order of these calls.
QMenu* Menu(QMainWindow& window, const char* title, const char* name) {
  QMenu* menu = window.menuBar()->addMenu(title);
  menu->setObjectName(name);
  return menu;
}

}  // namespace

// The members have no initial values, so each must be set here, and they are valid only as long as
// the window lives. The order of the Item calls is the order on screen.
MainMenus::MainMenus(QMainWindow& window) {
  QMenu& file = *Menu(window, "&File", "mnuFile");
  fileNew = Item(file, "&New", "mnuFileNew", QKeySequence(Qt::CTRL | Qt::Key_N));
  fileOpen = Item(file, "&Open...", "mnuFileOpen");
  fileSave = Item(file, "&Save", "mnuFileSave", QKeySequence(Qt::CTRL | Qt::Key_S));
  fileSaveAs = Item(file, "Save &As...", "mnuFileSaveAs");
  file.addSeparator();
  fileExit = Item(file, "&Exit", "mnuFileExit");

  QMenu& edit = *Menu(window, "&Edit", "mnuEdit");
  // Esc reaches it only while a run can be stopped: the item is disabled otherwise.
  editStop = Item(edit, "St&op Global Part Search", "mnuEditStop", QKeySequence(Qt::Key_Escape));

  QMenu& view = *Menu(window, "&View", "mnuView");
  viewPreview = Item(view, "Preview", "mnuViewPreview");
  // Checkable, so the item itself carries whether the preview is on.
  viewPreview->setCheckable(true);

  QMenu& tools = *Menu(window, "&Tools", "mnuTools");
  toolsSearch =
      Item(tools, "Global Part Sea&rch...", "mnuToolsSearch", QKeySequence(Qt::CTRL | Qt::Key_F));
  tools.addSeparator();
  toolsAudit = Item(tools, "Audit Project...", "mnuToolsAudit");
  toolsCensus = Item(tools, "Release Census...", "mnuToolsCensus");
  toolsBom = Item(tools, "Bill of Materials...", "mnuToolsBom");

  QMenu& help = *Menu(window, "&?", "mnuHelp");
  info = Item(help, "&Info...", "mnuInfo");

  // This menu is not in the menu bar; the window is its parent, which deletes it, and has to open
  // it.
  listviewMenu = new QMenu("ListviewMenu", &window);
  listviewMenu->setObjectName("ListviewMenu");
  pupmnuDelete = Item(*listviewMenu, "&Delete", "pupmnuDelete");
  pupmnuWhereUsed = Item(*listviewMenu, "Where Used...", "pupmnuWhereUsed");
  listviewMenu->addSeparator();
  QMenu* gridlines = listviewMenu->addMenu("&Gridlines");
  gridlines->setObjectName("pupmnuGridlines");
  pupmnuGridOn = Item(*gridlines, "O&n", "pupmnuGridOn");
  pupmnuGridOff = Item(*gridlines, "O&ff", "pupmnuGridOff");
  // Checking one of the two unchecks the other. Neither is checked here, so the first state must
  // be set from outside.
  auto* group = new QActionGroup(&window);
  group->setExclusive(true);
  for (QAction* item : {pupmnuGridOn, pupmnuGridOff}) {
    item->setCheckable(true);
    group->addAction(item);
  }
}

}  // namespace vellum
