// Runs of the window's answers off its thread: the window stays responsive, the status bar
// shows how far the run is, and Stop ends it with what it found.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QString>

#include "core/Events.h"

namespace vellum {

class DirectoryEnumerator;
class StatusBar;
struct BomOptions;
struct ProjectOptions;

// What a run is given: the stop flag, and where to tell its progress (from any thread).
class RunHooks {
 public:
  explicit RunHooks(const StopFlag* stop = nullptr,
                    std::shared_ptr<DirectoryEnumerator> enumerator = nullptr)
      : stop_(stop), enumerator_(std::move(enumerator)) {}
  RunHooks(const RunHooks&) = delete;
  RunHooks& operator=(const RunHooks&) = delete;

  const StopFlag* Stop() const { return stop_; }
  void Folder(const std::string& folder);
  void Document();
  // Puts the stop flag, the progress and the folder enumeration into a run's options.
  void Into(ProjectOptions& options);
  void Into(BomOptions& options);

  // What was told so far.
  std::size_t Documents() const { return documents_; }
  std::string LastFolder() const;

 private:
  const StopFlag* stop_;
  std::shared_ptr<DirectoryEnumerator> enumerator_;  // null: the system's
  std::atomic<std::size_t> documents_{0};
  mutable std::mutex mutex_;
  std::string folder_;
};

using AnswerWork = std::function<void(RunHooks& hooks)>;
// Runs work to its end, however the front end likes; rethrows what it threw.
using AnswerRunner = std::function<void(const AnswerWork& work)>;

// On the calling thread, never stopped, nothing shown: for the views tested alone.
void RunHere(const AnswerWork& work);

// On a thread of its own while the calling thread handles its events, until work has ended;
// rethrows what it threw.
void RunOffThread(const std::function<void()>& work);

// RunOffThread, while status shows doing, the folder and the count of documents hooks were told
// of; afterwards its panels show what they showed before.
void RunShowingProgress(StatusBar& status, const RunHooks& hooks,
                        const std::function<void()>& work,
                        const QString& doing = QStringLiteral("Searching . . ."));

}  // namespace vellum
