// The window program; it takes no arguments.
#include <QApplication>

#include "app/frmMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vellum");
  vellum::frmMain window;
  window.show();
  return QApplication::exec();
}
