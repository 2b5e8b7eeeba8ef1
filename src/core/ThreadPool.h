// A fixed pool of worker threads running posted tasks first in, first out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vellum {

class ThreadPool {
 public:
  // Up to threads threads, started as the work asks for them.
  explicit ThreadPool(std::size_t threads);
  // Tasks not yet started are dropped; running ones finish before the threads are joined.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues task; it must not raise. When not one thread can be started, runs it at once.
  void Post(std::function<void()> task);
  // The threads started so far.
  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  void Work();
  bool StartThread();  // with the lock held

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::size_t sleeping_ = 0;  // threads waiting for a task
  bool closing_ = false;
  std::size_t limit_;
  std::vector<std::thread> threads_;
};

// Calls body(0) to body(count - 1) on up to threads threads, this one among them, and returns when
// all are done. body must not raise.
void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& body);

// Reading waits on the disk or the network far more than it computes, so it wants more threads
// than cores: four a core, at most 64.
std::size_t DefaultReadThreads();
// On a file system where each operation is a round trip (a share, FUSE) the reads wait on the
// server, which takes many at once; more in flight than the local cap pays there.
std::size_t ShareReadThreads();

}  // namespace vellum
