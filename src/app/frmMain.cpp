// The main window.
#include "app/frmMain.h"

namespace vellum {

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Vellum - Unnamed");
  resize(762, 470);
}

}  // namespace vellum
