// A dialogs seam for tests: records what was shown and answers from queues.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Dialogs.h"

namespace vellum::test {

// Answers dialog calls from queues that a test fills, in place of a user. Calls that show
// something are recorded and reported to onShow, and the details of the latest request stay in the
// last... fields. When a needed answer is missing, the test is marked as failed and the caller
// gets a "no" or a cancel, so the code under test runs on instead of waiting.
struct Shown {
  std::string kind;  // "message", "question", "open", "save", "folder", "text"
  std::string text;  // message or question text, or the dialog's title
  std::string title;
  MessageIcon icon = MessageIcon::None;
  std::string details;  // a message's Details
};

// One scripted reply to the save dialog, used up by a single AskSaveFileName call.
struct SaveAnswer {
  std::optional<std::string> name;  // nothing: cancel
  int filterIndex = 0;              // the filter picked; 0 keeps the current one
};

class ScriptedDialogs : public Dialogs {
 public:
  std::vector<Shown> shown;
  std::deque<bool> yesNo;
  // Answers to Yes/No/Cancel questions; when empty, yesNo answers them with Yes or No.
  std::deque<Answer> answers;
  std::deque<std::string> openNames;  // empty text: no file chosen
  std::deque<SaveAnswer> saveAnswers;
  std::deque<std::string> folders;  // empty text: cancelled
  std::deque<std::string> texts;    // empty text: cancelled

  OpenFileRequest lastOpen;
  std::string lastSaveFolder, lastSaveName;
  std::string lastFolderStart;
  std::string saveFilter;
  // Set by SetSaveFilter and by a save answer, and read back through SaveFilterIndex.
  int filterIndex = 0;
  // Back at 0 once each busy call has its matching release. waitCalls then tells a cursor that was
  // set and released from one never touched.
  int waitDepth = 0;
  int waitCalls = 0;
  std::function<void(const Shown&)> onShow;  // runs as each item is shown

  void ShowMessage(const std::string& text, MessageIcon icon) override {
    Record({"message", text, "Vellum", icon});
  }
  void ShowMessageWithDetails(const std::string& text, const std::string& details) override {
    Record({"message", text, "Vellum", MessageIcon::None, details});
  }
  bool AskYesNo(const std::string& text, const std::string& title) override {
    Record({"question", text, title, MessageIcon::None});
    // Checked after Record, so onShow can still queue the answer to the question it is being
    // shown.
    if (yesNo.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return false;
    }
    const bool answer = yesNo.front();
    yesNo.pop_front();
    return answer;
  }
  Answer AskYesNoCancel(const std::string& text, const std::string& title) override {
    // An empty queue is no failure here: the base class handles the question, and this path
    // records nothing itself. Answers must therefore be queued before the call, not from onShow.
    if (answers.empty()) return Dialogs::AskYesNoCancel(text, title);
    Record({"question", text, title, MessageIcon::None});
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::string AskOpenFileName(const OpenFileRequest& request) override {
    Record({"open", request.title, {}});
    lastOpen = request;
    return Take(openNames, "open dialog");
  }
  void SetSaveFilter(const std::string& filter, int index) override {
    saveFilter = filter;
    filterIndex = index;
  }
  std::optional<std::string> AskSaveFileName(const std::string& initialFolder,
                                             const std::string& fileName) override {
    Record({"save", fileName, {}});
    // Stored before the queue is checked, so the request can be examined even when no answer was
    // scripted.
    lastSaveFolder = initialFolder;
    lastSaveName = fileName;
    if (saveAnswers.empty()) {
      ADD_FAILURE() << "unexpected save dialog";
      return std::nullopt;
    }
    SaveAnswer answer = saveAnswers.front();
    saveAnswers.pop_front();
    // A cancel or an index of 0 leaves the filter alone. From filter 1, the answer {"a.txt", 2}
    // moves it to 2, while {std::nullopt, 2} keeps 1.
    if (answer.name && answer.filterIndex != 0) filterIndex = answer.filterIndex;
    return answer.name;
  }
  int SaveFilterIndex() const override { return filterIndex; }
  std::string AskFolder(const std::string& title, const std::string& startFolder) override {
    Record({"folder", title, {}});
    lastFolderStart = startFolder;
    return Take(folders, "folder chooser");
  }
  std::string AskText(const std::string& title, const std::string& label) override {
    Record({"text", label, title});
    return Take(texts, "text question");
  }
  void SetWaitCursor(bool busy) override {
    ++waitCalls;
    waitDepth += busy ? 1 : -1;
  }

  // Returns copies in the order shown, so the result stays valid while further dialogs are
  // recorded.
  std::vector<Shown> Of(const std::string& kind) const {
    std::vector<Shown> result;
    for (const Shown& item : shown) {
      if (item.kind == kind) result.push_back(item);
    }
    return result;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> result;
    for (const Shown& item : Of("message")) result.push_back(item.text);
    return result;
  }

 private:
  // The item is added first, so onShow finds it at the end of shown. The callback gets the
  // caller's item, not the stored one, so it may open further dialogs that make the vector grow.
  void Record(const Shown& item) {
    shown.push_back(item);
    if (onShow) onShow(item);
  }
  // An empty queue gives the same empty text as a scripted cancel; only the added test failure
  // tells them apart.
  static std::string Take(std::deque<std::string>& queue, const char* what) {
    if (queue.empty()) {
      ADD_FAILURE() << "unexpected " << what;
      return {};
    }
    // Copied before pop_front, which destroys the front element.
    std::string answer = queue.front();
    queue.pop_front();
    return answer;
  }
};

}  // namespace vellum::test
