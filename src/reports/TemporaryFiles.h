// The hidden files a report is written through, removed when SIGINT, SIGTERM or SIGHUP ends the
// program on the way; the program then dies by that signal as it would have.
#pragma once

#include <string>

namespace vellum {

// Puts path on the list the signal handler unlinks; returns its slot (-1: the list is full or
// the path too long, so a signal leaves that file). The first call installs the handler for
// each of the signals still at its default action.
int RememberTemporary(const std::string& path);
// Takes the slot off the list; -1 does nothing.
void ForgetTemporary(int slot);

// While one lives, those signals wait: the handler notes the signal and returns, and the last
// one destroyed then ends the program by it. For a step that must not be cut off half done.
class DeferredSignals {
 public:
  DeferredSignals();
  ~DeferredSignals();
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;
};

}  // namespace vellum
