// The reading pipeline: documents opened and read on worker threads, recorded on the walk's
// thread. The walk's thread does little a file (it is the one that cannot be shared out): no
// allocation, no lock, and a wake-up only when no worker is awake to take the file.
#include "listing/ReadAhead.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "core/Error.h"
#include "core/Events.h"
#include "listing/Extraction.h"

namespace vellum {
namespace {

constexpr std::size_t NoFile = std::numeric_limits<std::size_t>::max();

std::int64_t Nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

}  // namespace

// Four a thread, and at least enough that the walk's thread seldom waits for its oldest file (a
// sleep and a wake-up cost as much as reading a few cached files).
std::size_t ReadAhead::InFlightLimit(std::size_t threads) {
  return std::max<std::size_t>(4 * threads, 1024);
}

ReadAhead::ReadAhead(std::shared_ptr<ApprenticeServerComponent> server, std::size_t threads,
                     FolderScan& scan, PropertyChoice properties)
    : server_(std::move(server)),
      scan_(scan),
      properties_(std::move(properties)),
      slots_(InFlightLimit(threads)),
      waitingFor_(NoFile),
      limit_(std::max<std::size_t>(threads, 1)),
      cores_(std::max(1u, std::thread::hardware_concurrency())) {
  threads_.reserve(limit_);
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  idle_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ReadAhead::Read(std::size_t n) {
  // The same steps, errors and texts as the sequential record step. Assigning the outcome frees
  // what the slot held before (the document the commit put there) on this thread.
  Slot& slot = slots_[n % slots_.size()];
  const std::int64_t wallBefore = Nanoseconds(CLOCK_MONOTONIC);
  const std::int64_t cpuBefore = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  Outcome outcome;
  try {
    if (!server_) {
      throw Error(ErrorNumber::NoConnection, "The reader of Inventor files is not available.");
    }
    outcome.document = server_->Open(slot.path);
    outcome.opened = true;
    if (!outcome.document) throw Error(ErrorNumber::PathFileAccess, "No document was opened.");
    outcome.record = std::make_shared<File>();
    outcome.propertyProblem =
        ReadDocumentRecord(*outcome.document, *outcome.record, properties_.columns);
  } catch (const std::exception& e) {
    outcome.failure = e.what();
  } catch (...) {
    outcome.failure = "Unknown error.";
  }
  const std::int64_t cpu = Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
  busy_ += cpu;
  waited_ += std::max<std::int64_t>(Nanoseconds(CLOCK_MONOTONIC) - wallBefore - cpu, 0);
  slot.outcome = std::move(outcome);
  slot.done.store(true);
  if (waitingFor_.load() == n) {
    std::lock_guard lock(mutex_);
    ready_.notify_one();
  }
}

bool ReadAhead::Claim(std::size_t& n) {
  std::size_t next = claimed_.load(std::memory_order_relaxed);
  while (!closing_.load(std::memory_order_relaxed) && next < published_.load()) {
    if (claimed_.compare_exchange_weak(next, next + 1)) {
      n = next;
      return true;
    }
  }
  return false;
}

void ReadAhead::WakeOne() {
  // Taken and let go, the lock orders this wake-up after a worker's last look at the queue.
  { std::lock_guard lock(mutex_); }
  idle_.notify_one();
}

// More files waiting than workers awake: one more is woken. Workers pass the wake-ups on as they
// claim files, so the walk's thread wakes one only when none is awake.
void ReadAhead::Work() {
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

bool ReadAhead::StartThread() {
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

void ReadAhead::PartFile(const std::string& path) {
  if (published_.load(std::memory_order_relaxed) - committed_ == slots_.size()) CommitFront();
  const std::size_t n = published_.load(std::memory_order_relaxed);
  Slot& slot = slots_[n % slots_.size()];
  slot.path = path;  // the slot's text is reused: no allocation once the ring has gone round
  slot.done.store(false, std::memory_order_relaxed);
  published_.store(n + 1);

  const std::size_t started = started_.load(std::memory_order_relaxed);
  const std::size_t sleeping = sleeping_.load();
  if (sleeping == started) {
    if (sleeping > 0) {
      WakeOne();
    } else if (started == limit_ || !StartThread()) {
      // Not one thread to be had: the walk's thread reads the file itself.
      std::size_t own;
      if (Claim(own)) Read(own);
    }
  } else if (sleeping == 0 && started < limit_ && n + 1 - claimed_.load() > started &&
             (started < cores_ || waited_.load() > busy_.load())) {
    // Beyond a thread a core, more threads only help while the reads wait more than they work
    // (a share, a cold disk); on a warm disk they would take the cores from the walk.
    StartThread();
  }
  while (committed_ < published_.load(std::memory_order_relaxed) &&
         slots_[committed_ % slots_.size()].done.load(std::memory_order_acquire)) {
    CommitFront();
  }
}

void ReadAhead::Finish() {
  while (committed_ < published_.load(std::memory_order_relaxed)) CommitFront();
}

void ReadAhead::CommitFront() {
  Slot& slot = slots_[committed_ % slots_.size()];
  if (!slot.done.load()) {
    // A slow share must not freeze the window while the walk waits for its oldest file.
    waitingFor_.store(committed_);
    std::unique_lock lock(mutex_);
    while (!slot.done.load()) {
      if (ready_.wait_for(lock, EventInterval) == std::cv_status::timeout && !slot.done.load()) {
        lock.unlock();
        ProcessEvents();
        lock.lock();
      }
    }
    waitingFor_.store(NoFile);
  }
  ++committed_;
  Outcome& outcome = slot.outcome;
  // CurrentDocument and NewFile end as the sequential record step leaves them; the document
  // replaced stays in the slot, to be freed by the worker that reuses it.
  if (outcome.opened) std::swap(CurrentDocument, outcome.document);
  if (outcome.failure) {
    if (outcome.record) NewFile = std::move(outcome.record);
    scan_.Fail(slot.path, *outcome.failure);
  } else {
    AddRecord(outcome.record);
    outcome.record.reset();
    if (outcome.propertyProblem && properties_.onProblem) {
      properties_.onProblem(slot.path, *outcome.propertyProblem);
    }
  }
}

}  // namespace vellum
