// The worker pool behind the reading pipeline.
#include "core/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace vellum {
namespace {

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The lock is held for a few instructions at a time: a short spin mostly gets it without a
// sleep in the kernel and the wake-up that would follow.
void LockSpinning(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 200; ++i) {
    if (lock.try_lock()) return;
    SpinPause();
  }
  lock.lock();
}

}  // namespace

// Threads start when the queue asks for them, so a small run starts no more than it uses
// (starting one costs as much as reading several files from the cache).
ThreadPool::ThreadPool(std::size_t threads) : limit_(threads) {}

bool ThreadPool::StartThread() {
  try {
    threads_.emplace_back([this] { Work(); });
    return true;
  } catch (const std::system_error&) {
    limit_ = threads_.size();  // out of threads or address space: make do with those there are
    return false;
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    tasks_.clear();
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ThreadPool::Post(std::function<void()> task) {
  bool wake = false;
  {
    std::unique_lock lock(mutex_, std::defer_lock);
    LockSpinning(lock);
    if (threads_.empty() && !StartThread()) {
      lock.unlock();
      task();  // no thread to be had: the caller does the work
      return;
    }
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size(), std::memory_order_relaxed);
    // Waking a thread costs about as much as a short task: only when the queue is twice as long
    // as the threads that are awake or being woken, so a steady producer wakes few of them.
    const std::size_t awake = threads_.size() - sleeping_;
    if (tasks_.size() > 2 * (awake + waking_)) {
      if (sleeping_ > waking_) {
        ++waking_;
        wake = true;
      } else if (threads_.size() < limit_) {
        StartThread();
      }
    }
  }
  // Told after the lock is let go, the woken thread does not stop at it. A thread counted as
  // sleeping is already waiting, or has left and uncounted the wake-up itself.
  if (wake) ready_.notify_one();
}

void ThreadPool::Work() {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_, std::defer_lock);
      LockSpinning(lock);
      while (!closing_ && tasks_.empty()) {
        // A short spin takes the next task of a steady producer without a sleep and a wake-up,
        // each dearer than reading a file from the cache.
        lock.unlock();
        const Clock::time_point until = Clock::now() + std::chrono::microseconds(50);
        for (int i = 1; queued_.load(std::memory_order_relaxed) == 0; ++i) {
          if (i % 64 == 0 && Clock::now() > until) break;
          SpinPause();
        }
        LockSpinning(lock);
        if (closing_ || !tasks_.empty()) break;
        ++sleeping_;
        ready_.wait(lock);
        --sleeping_;
        // Every return counts, even a spurious one or one whose task another thread took.
        if (waking_ > 0) --waking_;
      }
      if (closing_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      queued_.store(tasks_.size(), std::memory_order_relaxed);
    }
    task();
  }
}

void ParallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& body) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) body(i);
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(threads, count);
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

std::size_t DefaultReadThreads() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(4 * cores, 64);
}

}  // namespace vellum
