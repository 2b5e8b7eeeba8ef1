// The worker pool behind the reading pipeline.
#include "core/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace vellum {

// Threads start when the queue asks for them, so a small run starts no more than it uses.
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
  {
    std::unique_lock lock(mutex_);
    if (threads_.empty() && !StartThread()) {
      lock.unlock();
      task();  // no thread to be had: the caller does the work
      return;
    }
    tasks_.push_back(std::move(task));
    if (tasks_.size() > sleeping_ && threads_.size() < limit_) StartThread();
  }
  ready_.notify_one();
}

void ThreadPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++sleeping_;
      ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
      --sleeping_;
      if (closing_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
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

std::size_t ShareReadThreads() { return std::max<std::size_t>(DefaultReadThreads(), 128); }

}  // namespace vellum
