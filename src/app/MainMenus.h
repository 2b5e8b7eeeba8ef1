// The window's menus and the list's pop-up: every item, named, with its keys; what an item does
// is wired by the window.
#pragma once

class QAction;
class QMainWindow;
class QMenu;

namespace vellum {

struct MainMenus {
  // Builds the menu bar of `window` and the list's pop-up, owned by the window.
  explicit MainMenus(QMainWindow& window);

  QAction* fileNew;
  QAction* fileOpen;
  QAction* fileSave;
  QAction* fileSaveAs;
  QAction* fileExit;
  QAction* editStop;
  QAction* viewPreview;
  QAction* toolsSearch;
  QAction* toolsAudit;
  QAction* toolsCensus;
  QAction* toolsBom;
  QAction* info;

  QMenu* listviewMenu;
  QAction* pupmnuDelete;
  QAction* pupmnuWhereUsed;
  QAction* pupmnuGridOn;
  QAction* pupmnuGridOff;
};

}  // namespace vellum
