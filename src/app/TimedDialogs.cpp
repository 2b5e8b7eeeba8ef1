// Timing the dialogs.
#include "app/TimedDialogs.h"

namespace vellum {

// Passes each question on to the wrapped dialogs and adds the time it was open to a running total.
// Every forwarding method hands its call to Timed as a lambda, and the stopwatch's destructor adds
// the difference between two clock readings when Timed is left. The return type is deduced, so
// this definition has to stay above the methods that use it.
template <typename Show>
auto TimedDialogs::Timed(Show show) {
  struct Stopwatch {
    TimedDialogs& owner;
    std::chrono::steady_clock::time_point start;
    // Also when the dialog lets an exception through.
    ~Stopwatch() { owner.timeShown_ += owner.now_() - start; }
  } stopwatch{*this, now_()};
  // The answer is obtained before the stopwatch is destroyed, so the whole showing is counted.
  // Returning the call directly also works for dialogs that return nothing.
  return show();
}

void TimedDialogs::ShowMessage(const std::string& text, MessageIcon icon) {
  Timed([&] { shown_.ShowMessage(text, icon); });
}

void TimedDialogs::ShowMessageWithDetails(const std::string& text, const std::string& details) {
  Timed([&] { shown_.ShowMessageWithDetails(text, details); });
}

bool TimedDialogs::AskYesNo(const std::string& text, const std::string& title) {
  return Timed([&] { return shown_.AskYesNo(text, title); });
}

Answer TimedDialogs::AskYesNoCancel(const std::string& text, const std::string& title) {
  return Timed([&] { return shown_.AskYesNoCancel(text, title); });
}

std::string TimedDialogs::AskOpenFileName(const OpenFileRequest& request) {
  return Timed([&] { return shown_.AskOpenFileName(request); });
}

std::optional<std::string> TimedDialogs::AskSaveFileName(const std::string& initialFolder,
                                                         const std::string& fileName) {
  return Timed([&] { return shown_.AskSaveFileName(initialFolder, fileName); });
}

std::string TimedDialogs::AskFolder(const std::string& title, const std::string& startFolder) {
  return Timed([&] { return shown_.AskFolder(title, startFolder); });
}

std::string TimedDialogs::AskText(const std::string& title, const std::string& label) {
  return Timed([&] { return shown_.AskText(title, label); });
}

}  // namespace vellum
