// Paths handed out to worker threads and their results taken back on the handing thread, in the
// order they were handed out: the reading pipeline's engine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellum {

class InOrderPool {
 public:
  // read(slot, path) runs on a worker and leaves its result where the caller keeps slot's;
  // commit(slot, path) runs on the handing thread, for each path in the order of Add. Neither
  // may raise. Up to threads workers, started as the work asks for them; with one thread (or
  // none) the handing thread reads each path itself, in Add. While the handing thread
  // waits for its oldest path, onWait (may be empty) is called every EventInterval.
  // slots (0: Capacity(threads)) bounds the paths in flight.
  using Step = std::function<void(std::size_t slot, const std::string& path)>;
  InOrderPool(std::size_t threads, Step read, Step commit, std::function<void()> onWait = {},
              std::size_t slots = 0);
  // Paths not yet taken by a worker are dropped; those being read finish first.
  ~InOrderPool();
  InOrderPool(const InOrderPool&) = delete;
  InOrderPool& operator=(const InOrderPool&) = delete;

  // The most paths in flight, and so the slots, with threads workers.
  static std::size_t Capacity(std::size_t threads);
  std::size_t Capacity() const { return slots_.size(); }
  // The workers started so far.
  std::size_t Threads() const { return started_.load(); }

  // Hands path out, then commits every path whose turn has come and that has been read. Waits
  // for the oldest path when Capacity() are in flight.
  void Add(const std::string& path);
  // Commits every path still in flight.
  void Finish();

 private:
  struct Slot {
    std::string path;
    std::atomic<bool> done{false};
  };
  void Read(std::size_t n);
  bool Claim(std::size_t& n);
  void Work();
  void WakeOne();
  bool StartThread();
  void GrowWhileReadsWait();
  void CommitFront();

  Step read_;
  Step commit_;
  std::function<void()> onWait_;
  std::vector<Slot> slots_;                // path n in slots_[n % size] until its commit
  std::size_t committed_ = 0;              // handing thread only
  std::atomic<std::size_t> published_{0};  // paths handed out
  std::atomic<std::size_t> claimed_{0};    // of those, taken by a worker
  std::atomic<std::size_t> started_{0};    // workers started
  std::atomic<std::size_t> sleeping_{0};   // of those, waiting for work
  std::atomic<std::size_t> waitingFor_;    // the path the handing thread waits for, if any
  std::atomic<bool> closing_{false};
  std::atomic<std::int64_t> busy_{0};    // nanoseconds the workers spent computing
  std::atomic<std::int64_t> waited_{0};  // and waiting, for the disk or the network
  std::atomic<std::size_t> limit_;
  std::size_t cores_;
  std::mutex startMutex_;  // threads_ and the start of a worker, from any thread
  std::mutex mutex_;
  std::condition_variable idle_;   // workers wait here for work
  std::condition_variable ready_;  // the handing thread waits here for its oldest path
  std::vector<std::thread> threads_;
};

}  // namespace vellum
