// The window program; it takes no arguments.
#include <QApplication>
#include <QIcon>

#include "app/frmMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vellum");
  QApplication::setDesktopFileName("vellum");
  QIcon icon;
  icon.addFile(":/icons/vellum-16.png", QSize(16, 16));
  icon.addFile(":/icons/vellum-32.png", QSize(32, 32));
  QApplication::setWindowIcon(icon);
  vellum::frmMain window;
  window.show();
  return QApplication::exec();
}
