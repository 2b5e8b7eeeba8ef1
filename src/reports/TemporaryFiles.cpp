// The list of hidden report files a signal removes. The handler may only use async-signal-safe
// calls, so the paths wait in fixed buffers, prepared before any signal can come.
#include "reports/TemporaryFiles.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

namespace vellum {
namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

enum SlotState : int { Free, Filling, Set };

// A report, a backup of the old one: a few at a time, even with the window's saves.
struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_MAX];
};
Slot slots[8];

std::atomic<int> deferrals{0};
std::atomic<int> deferredSignal{0};

void EndBySignal(int signalNumber) {
  const int savedErrno = errno;
  if (deferrals.load() > 0) {
    deferredSignal.store(signalNumber);
    errno = savedErrno;
    return;
  }
  for (Slot& slot : slots) {
    if (slot.state.load() == Set) unlink(slot.path);
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  // Blocked while the handler runs: delivered, with its default action, as it returns.
  raise(signalNumber);
  errno = savedErrno;
}

void InstallHandler() {
  struct sigaction handler {};
  handler.sa_handler = EndBySignal;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (const int s : Signals) sigaddset(&handler.sa_mask, s);
  for (const int s : Signals) {
    struct sigaction old {};
    // A signal the program (or whoever started it) ignores or handles itself stays so.
    if (sigaction(s, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
        old.sa_handler == SIG_DFL) {
      sigaction(s, &handler, nullptr);
    }
  }
}

}  // namespace

int RememberTemporary(const std::string& path) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandler);
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int expected = Free;
    if (!slots[i].state.compare_exchange_strong(expected, Filling)) continue;
    path.copy(slots[i].path, path.size());
    slots[i].path[path.size()] = '\0';
    slots[i].state.store(Set);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < static_cast<int>(std::size(slots))) slots[slot].state.store(Free);
}

DeferredSignals::DeferredSignals() { deferrals.fetch_add(1); }

DeferredSignals::~DeferredSignals() {
  if (deferrals.fetch_sub(1) != 1) return;
  if (const int signalNumber = deferredSignal.exchange(0)) raise(signalNumber);
}

}  // namespace vellum
