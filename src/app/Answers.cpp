// The where-used and bill-of-materials answers as listings of the window.
#include "app/Answers.h"

#include "core/Text.h"
#include "records/Files.h"

namespace vellum {
namespace {

// Level and Via before the nine, as the command line's where-used report has them.
std::shared_ptr<Files> UsersWithLevels(const WhereUsedLevelsResult& result) {
  // A result without a list gives an empty one, which still gets its column names below.
  auto files = result.files ? result.files : std::make_shared<Files>();
  std::vector<std::string> names = {"Level", "Via"};
  const std::vector<std::string>& properties = files->PropertyColumns();
  names.insert(names.end(), properties.begin(), properties.end());
  // Item counts from 1 and levels from 0, so record 1 takes levels[0]. The second test keeps the
  // index in range if there are fewer levels than records.
  for (std::size_t i = 1; i <= files->Count() && i <= result.levels.size(); ++i) {
    File& record = *files->Item(i);
    const UseLevel& use = result.levels[i - 1];
    PropertyCells cells;
    cells.reserve(names.size());
    cells.push_back(PropertyCell{PropertyCell::Kind::Integer, std::to_string(use.level),
                                 static_cast<double>(use.level)});
    cells.push_back(PropertyCell{PropertyCell::Kind::Text, use.via, 0});
    // The cells must follow the order of names: level, via, then the record's own. They are copied
    // before SetProperties replaces what had refers to.
    const PropertyCells& had = record.Properties();
    cells.insert(cells.end(), had.begin(), had.end());
    record.SetProperties(std::move(cells));
  }
  // The 2 matches the two names put in front, Level and Via, and has to change with them.
  files->SetPropertyColumns(std::move(names), 2);
  return files;
}

std::optional<std::string> FolderProblem(const std::string& folder, const ProjectResult& result) {
  if (!result.folderProblem) return std::nullopt;
  return "Cannot list the folder \"" + LocaleToUtf8(folder) + "\": " + *result.folderProblem;
}

}  // namespace

// Works on its own copy of options, replacing the two problem callbacks while the caller's other
// settings stay. A part problem is reported ahead of a folder problem, and either one returns
// without rows.
AnswerOutcome ListUsers(const std::string& part, const std::string& folder,
                        ProjectOptions options) {
  AnswerOutcome outcome;
  ProblemNotes notes;
  // Both callbacks hold outcome and notes by reference, so these locals have to outlive the
  // gathering.
  options.onFailure = [&](const ScanFailure& failure) {
    ++outcome.problems.failures;
    notes.Note(failure.path, failure.description);
  };
  options.onPropertyProblem = [&](const std::string& path, const std::string& problem) {
    ++outcome.problems.propertyProblems;
    notes.Note(path, problem);
  };
  const WhereUsedLevelsResult result = GatherWhereUsedLevels(part, folder, 0, false, options);
  outcome.elapsedSeconds = result.elapsedSeconds;
  if (result.partProblem) {
    outcome.problem = LocaleToUtf8(part) + ": " + *result.partProblem;
    return outcome;
  }
  // Assigns and tests in one step: an empty optional means the folder could be listed, and the run
  // goes on with problem still unset.
  if ((outcome.problem = FolderProblem(folder, result))) return outcome;
  outcome.files = UsersWithLevels(result);
  outcome.problems.result.unlistedFolders = result.unlistedFolders;
  // Comes after the failure counts and unlisted folders are filled in, since the text is made from
  // them. Details are taken only when there is a text to go with them.
  outcome.problems.problemText = RunProblemText(outcome.problems, "");
  if (!outcome.problems.problemText.empty()) outcome.problems.problemDetails = notes.TakeDetails();
  return outcome;
}

// Sets the view to parts only and replaces onProblem, whatever the caller put there. If the
// assembly cannot be opened, the outcome carries the time and the reason but no rows.
AnswerOutcome ListBillOfMaterials(const std::string& path, BomOptions options) {
  AnswerOutcome outcome;
  ProblemNotes notes;
  options.view = BomView::PartsOnly;
  options.onProblem = [&](const std::string& document, const std::string& problem) {
    ++outcome.problems.propertyProblems;
    notes.Note(document, problem);
  };
  const BomResult result = GatherBom(path, options);
  outcome.elapsedSeconds = result.elapsedSeconds;
  if (result.openError) {
    outcome.problem = result.openError->Description();
    return outcome;
  }
  outcome.files = result.files ? result.files : std::make_shared<Files>();
  // The sentence uses the result's own count, not the one kept by the callback: 1 gives "1
  // document", 3 gives "3 documents".
  if (const std::size_t n = result.problems; n > 0) {
    outcome.problems.problemText =
        std::to_string(n) + (n == 1 ? " document" : " documents") +
        " could not be counted or read in full.";
    outcome.problems.problemDetails = notes.TakeDetails();
  }
  return outcome;
}

}  // namespace vellum
