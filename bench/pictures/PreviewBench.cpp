// The window's preview: from asking for a row's picture to the pane showing it, per document,
// offscreen. Usage: QT_QPA_PLATFORM=offscreen preview_bench DOCUMENT...
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/PreviewPane.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vellum::PreviewPane pane;
  pane.resize(240, 320);
  pane.show();
  std::vector<double> ms;
  for (int i = 1; i < argc; ++i) {
    QSignalSpy shown(&pane, &vellum::PreviewPane::Shown);
    QElapsedTimer timer;
    timer.start();
    pane.ShowDocument(argv[i], "row");
    if (shown.count() == 0 && !shown.wait(5000)) continue;
    ms.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return 1;
  const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  std::printf("%zu rows: median %.1f ms, 95th percentile %.1f ms, max %.1f ms\n", ms.size(), at(0.5),
              at(0.95), at(1.0));
  return 0;
}
