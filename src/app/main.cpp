// The window program: `vellum [DOCUMENT]`.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/frmMain.h"
#include "listing/RowPictures.h"
#include "reports/ExcelReport.h"
#include "reports/HtmlReport.h"

namespace {

// Both parsers in main are set up here, so the text-only path and the window path accept the same
// options and print the same help.
void Describe(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Lists the file-level facts of Inventor documents in a window and saves them as a report.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("DOCUMENT", "an assembly or drawing to open at the start",
                               "[DOCUMENT]");
}

// --help and --version need no display: they are answered before the window's toolkit starts.
bool OnlyAsksForText(int argc, char** argv) {
  // Starts at 1 to skip the program name and matches whole arguments only: a combined "-hv" is not
  // caught here and goes to the parser that runs after QApplication.
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"}) {
      if (std::strcmp(argv[i], option) == 0) return true;
    }
  }
  return false;
}

// Must run before process(), because --version prints the name and version set here.
void Identify() {
  QCoreApplication::setApplicationName("Vellum");
  QCoreApplication::setApplicationVersion(VELLUM_VERSION);
}

}  // namespace

int main(int argc, char** argv) {
  if (OnlyAsksForText(argc, argv)) {
    QCoreApplication app(argc, argv);
    Identify();
    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);  // prints and exits
    return 0;
  }
  QApplication app(argc, argv);
  Identify();
  QApplication::setDesktopFileName("vellum");
  QApplication::setWindowIcon(vellum::ProgramIcon());
  QCommandLineParser parser;
  Describe(parser);
  parser.process(app);
  const QStringList documents = parser.positionalArguments();
  // Checked before the window exists: two documents end with code 2, while none opens an empty
  // window.
  if (documents.size() > 1) {
    std::fputs("vellum: one document at most\n", stderr);
    return 2;
  }
  vellum::frmMain window;
  window.show();
  if (!documents.isEmpty()) {
    // Once the window is on the screen, so the run's messages come over it.
    const std::string path =
        QFile::encodeName(QFileInfo(documents.front()).absoluteFilePath()).toStdString();
    // The zero timer fires only once exec() runs the event loop. The path is captured by copy
    // because its block ends before then; the window outlives the loop.
    QTimer::singleShot(0, &window, [&window, path] { window.OpenDocument(path); });
  }
  return QApplication::exec();
}
