// The hooks of an answer's run and the thread it runs on.
#include "app/AnswerRun.h"

#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <exception>
#include <thread>

#include "app/StatusBar.h"
#include "core/Events.h"
#include "listing/Bom.h"
#include "listing/Project.h"

namespace vellum {

void RunHooks::Folder(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

void RunHooks::Document() { documents_.fetch_add(1, std::memory_order_relaxed); }

std::string RunHooks::LastFolder() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

void RunHooks::Into(ProjectOptions& options) {
  options.stop = stop_;
  if (enumerator_) options.enumerator = enumerator_;
  options.onGathering = [this](const std::string& folder) { Folder(folder); };
  options.onDocument = [this](const std::string&) { Document(); };
}

void RunHooks::Into(BomOptions& options) {
  options.stop = stop_;
  options.onDocument = [this](const std::string&) { Document(); };
}

void RunHere(const AnswerWork& work) {
  RunHooks hooks;
  work(hooks);
}

void RunOffThread(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr failure;
  // The loop's quit is queued: posted before the loop runs, it still ends it. Called by name, it
  // travels as an event alone, with no slot object shared between the two threads.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

void RunShowingProgress(StatusBar& status, const RunHooks& hooks,
                        const std::function<void()>& work, const QString& doing) {
  const QString path = status.PathText(), time = status.TimeText(), count = status.CountText();
  const bool timeShown = status.TimeVisible(), countShown = status.CountVisible();
  const auto show = [&status, &hooks, &doing] {
    const std::string folder = hooks.LastFolder();
    if (!folder.empty()) {
      status.SetPathText(doing + " " +
                         QFile::decodeName(QByteArray::fromStdString(folder)));
    }
    status.SetCountText(QString("Documents read:%1").arg(hooks.Documents()));
  };
  status.SetTimeVisible(false);
  status.SetCountVisible(true);
  status.SetPathText(doing);
  show();
  QTimer progress;
  progress.setInterval(EventInterval * 2);
  QObject::connect(&progress, &QTimer::timeout, &status, show);
  progress.start();
  // The listing's texts come back however the run ends.
  struct Restore {
    StatusBar& status;
    const QString &path, &time, &count;
    bool timeShown, countShown;
    ~Restore() {
      status.SetPathText(path);
      status.SetTimeText(time);
      status.SetCountText(count);
      status.SetTimeVisible(timeShown);
      status.SetCountVisible(countShown);
    }
  } restore{status, path, time, count, timeShown, countShown};
  RunOffThread(work);
}

}  // namespace vellum
