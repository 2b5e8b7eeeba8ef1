// The window program; it takes no arguments.
#include <QApplication>

#include "app/frmMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vellum");
  QApplication::setDesktopFileName("vellum");
  QApplication::setWindowIcon(vellum::ProgramIcon());
  vellum::frmMain window;
  window.show();
  return QApplication::exec();
}
