// The handing thread (a walk, which cannot be shared out) does little a path: no allocation once
// the slots have gone round, no lock, and a wake-up only when no worker is awake to take it.
#include "core/InOrderPool.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "core/Events.h"

namespace vellum {
namespace {

constexpr std::size_t NoPath = std::numeric_limits<std::size_t>::max();

std::int64_t Nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

}  // namespace

// Four a thread, and at least enough that the handing thread seldom waits for its oldest path
// (a sleep and a wake-up cost as much as reading a few cached files). With one thread the handing
// thread reads each path as it comes: one in flight.
std::size_t InOrderPool::Capacity(std::size_t threads) {
  if (threads <= 1) return 1;
  return std::max<std::size_t>(4 * threads, 1024);
}

InOrderPool::InOrderPool(std::size_t threads, Step read, Step commit, std::function<void()> onWait,
                         std::size_t slots)
    : read_(std::move(read)),
      commit_(std::move(commit)),
      onWait_(std::move(onWait)),
      slots_(slots != 0 ? slots : Capacity(threads)),
      waitingFor_(NoPath),
      limit_(threads > 1 ? threads : 0),
      cores_(std::max(1u, std::thread::hardware_concurrency())) {
  threads_.reserve(limit_);
}

InOrderPool::~InOrderPool() {
  {
    // No worker starts another once closing_ is seen under both locks.
    std::lock_guard start(startMutex_);
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  idle_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void InOrderPool::Read(std::size_t n) {
  const std::size_t slot = n % slots_.size();
  const std::int64_t wallBefore = Nanoseconds(CLOCK_MONOTONIC);
  const std::int64_t cpuBefore = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  read_(slot, slots_[slot].path);
  const std::int64_t cpu = Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
  busy_ += cpu;
  waited_ += std::max<std::int64_t>(Nanoseconds(CLOCK_MONOTONIC) - wallBefore - cpu, 0);
  slots_[slot].done.store(true);
  if (waitingFor_.load() == n) {
    std::lock_guard lock(mutex_);
    ready_.notify_one();
  }
  GrowWhileReadsWait();
}

bool InOrderPool::Claim(std::size_t& n) {
  std::size_t next = claimed_.load(std::memory_order_relaxed);
  while (!closing_.load(std::memory_order_relaxed) && next < published_.load()) {
    if (claimed_.compare_exchange_weak(next, next + 1)) {
      n = next;
      return true;
    }
  }
  return false;
}

void InOrderPool::WakeOne() {
  // Taken and let go, the lock orders this wake-up after a worker's last look at the queue.
  { std::lock_guard lock(mutex_); }
  idle_.notify_one();
}

// More paths waiting than workers awake: one more is woken. Workers pass the wake-ups on as they
// claim paths, so the handing thread wakes one only when none is awake.
void InOrderPool::Work() {
  for (;;) {
    std::size_t n;
    while (Claim(n)) {
      const std::size_t waiting = published_.load() - claimed_.load();
      if (waiting > 0 && sleeping_.load() > 0 && waiting > started_.load() - sleeping_.load()) {
        WakeOne();
      }
      Read(n);
    }
    std::unique_lock lock(mutex_);
    ++sleeping_;
    while (!closing_ && claimed_.load() >= published_.load()) idle_.wait(lock);
    --sleeping_;
    if (closing_) return;
  }
}

bool InOrderPool::StartThread() {
  std::lock_guard start(startMutex_);
  if (closing_ || started_.load() >= limit_.load()) return false;
  ++started_;  // before the thread can count itself asleep
  try {
    threads_.emplace_back([this] { Work(); });
    return true;
  } catch (const std::system_error&) {
    --started_;
    limit_ = threads_.size();  // out of threads or address space: make do with those there are
    return false;
  }
}

// Add starts threads only while it hands paths out; when the walk has handed out all it has
// (fewer paths than the slots) the reads that wait are seen here, by a worker done with a read
// or by the handing thread waiting for its oldest path.
void InOrderPool::GrowWhileReadsWait() {
  if (waited_.load() <= busy_.load() || sleeping_.load() > 0 ||
      published_.load() <= claimed_.load() || started_.load() >= limit_.load()) {
    return;
  }
  StartThread();
}

void InOrderPool::Add(const std::string& path) {
  if (published_.load(std::memory_order_relaxed) - committed_ == slots_.size()) CommitFront();
  const std::size_t n = published_.load(std::memory_order_relaxed);
  Slot& slot = slots_[n % slots_.size()];
  slot.path = path;  // the slot's text is reused: no allocation once the slots have gone round
  slot.done.store(false, std::memory_order_relaxed);
  published_.store(n + 1);

  const std::size_t started = started_.load(std::memory_order_relaxed);
  const std::size_t sleeping = sleeping_.load();
  if (sleeping == started) {
    if (sleeping > 0) {
      WakeOne();
    } else if (started == limit_ || !StartThread()) {
      // Not one thread to be had: the handing thread reads the path itself.
      std::size_t own;
      if (Claim(own)) Read(own);
    }
  } else if (sleeping == 0 && started < limit_ && n + 1 - claimed_.load() > started &&
             (started < cores_ || waited_.load() > busy_.load())) {
    // Beyond a thread a core, more threads only help while the reads wait more than they work
    // (a share, a cold disk); on a warm disk they would take the cores from the handing thread.
    StartThread();
  }
  while (committed_ < published_.load(std::memory_order_relaxed) &&
         slots_[committed_ % slots_.size()].done.load(std::memory_order_acquire)) {
    CommitFront();
  }
}

void InOrderPool::Finish() {
  while (committed_ < published_.load(std::memory_order_relaxed)) CommitFront();
}

void InOrderPool::CommitFront() {
  const std::size_t slot = committed_ % slots_.size();
  if (!slots_[slot].done.load()) {
    // A slow share must not freeze the window while the walk waits for its oldest path.
    waitingFor_.store(committed_);
    std::unique_lock lock(mutex_);
    while (!slots_[slot].done.load()) {
      if (ready_.wait_for(lock, EventInterval) == std::cv_status::timeout &&
          !slots_[slot].done.load()) {
        lock.unlock();
        if (onWait_) onWait_();
        GrowWhileReadsWait();
        lock.lock();
      }
    }
    waitingFor_.store(NoPath);
  }
  // Counted first: should commit raise after all, the path is not committed twice.
  ++committed_;
  commit_(slot, slots_[slot].path);
}

}  // namespace vellum
