// The project runs: one walk over the documents below a folder, each file read once.
#include "listing/Project.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "core/Error.h"
#include "core/Events.h"
#include "core/LongPath.h"
#include "core/Text.h"
#include "inventor/InventorFile.h"
#include "inventor/ReferenceResolver.h"
#include "listing/Extraction.h"
#include "listing/ProjectWalk.h"
#include "listing/Walk.h"
#include "records/Files.h"

namespace vellum {
namespace {

// The options with a reader that keeps only the chosen properties of the documents it reads, so
// the documents read ahead and kept hold no more than the listing shows.
ProjectOptions Selecting(const ProjectOptions& options, std::vector<PropertyColumn> columns) {
  // Works on a copy, so the caller's options keep their own reader; an empty reader becomes
  // ReadInventorFile before it is wrapped.
  ProjectOptions selecting = options;
  selecting.reader =
      SelectingReader(options.reader ? options.reader : ReadInventorFile, std::move(columns));
  return selecting;
}

// The steady clock never runs backwards, so a change of the system time cannot distort the result.
float SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace


CheckResult CheckReferences(const std::string& folder, const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  CheckResult result;
  ProjectWalk walk(options);
  // Found files are judged after the walk, which has read most of them by then.
  struct Pending {
    BrokenReference row;
    std::optional<std::string> foundPath;
  };
  std::vector<Pending> pending;
  walk.Run(folder, result, [&](const WalkedDocument& document) {
    // resolved and facts.references run in parallel: entry i of one answers entry i of the other.
    for (std::size_t i = 0; i < document.resolved.size(); ++i) {
      // The row starts out as "missing" and stays so when no path was found; only a found file
      // that fails to read has the word replaced by its error.
      Pending p{{LocaleToUtf8(document.path), document.facts.references[i].path, "missing"}, {}};
      if (document.resolved[i].found) p.foundPath = document.resolved[i].path;
      pending.push_back(std::move(p));
    }
  });
  for (Pending& p : pending) {
    if (p.foundPath) {
      const FileOutcome& state = walk.Outcome(*p.foundPath);
      // An empty error means the file was readable, so the reference is sound and gets no row. Of
      // three references, one missing, one readable and one unreadable, two rows remain, in walk
      // order.
      if (state.error.empty()) continue;
      p.row.found = state.error;
    }
    result.broken.push_back(std::move(p.row));
  }
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

namespace {

// What both where-used answers set up before their walk: the chosen columns, a walk whose reader
// keeps only those, and the part, read once for its place.
struct PartSearch {
  // Members are initialised in the order declared, and each needs those before it: properties uses
  // files, selecting uses properties.columns, and walk uses both selecting and the columns. Keep
  // this order.
  std::shared_ptr<Files> files = std::make_shared<Files>();
  PropertyChoice properties;
  ProjectOptions selecting;
  ProjectWalk walk;
  // Empty when the part could be read; otherwise partKey stays unset and both callers return
  // before walking.
  std::string partProblem;
  std::optional<FileId> partKey;

  PartSearch(const std::string& part, const ProjectOptions& options)
      : properties([this, &options] {
          PropertyChoice choice = ChoosePropertyColumns(*files, options.propertyColumns);
          choice.onProblem = options.onPropertyProblem;
          return choice;
        }()),
        selecting(Selecting(options, properties.columns)),
        walk(selecting, StreamsFor(properties.columns)) {
    if (const FileOutcome& outcome = walk.Outcome(part); !outcome.error.empty()) {
      partProblem = outcome.error;
    } else {
      partKey = ProjectWalk::IdOf(part);
    }
  }
};

}  // namespace

WhereUsedResult GatherWhereUsed(const std::string& part, const std::string& folder,
                                const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  WhereUsedResult result;
  PartSearch search(part, options);
  result.files = search.files;
  // The result then carries an empty listing, zero counts and zero elapsed time.
  if (!search.partProblem.empty()) {
    result.partProblem = search.partProblem;
    return result;
  }
  PropertyChoice& properties = search.properties;
  ProjectWalk& walk = search.walk;
  const std::optional<FileId>& partKey = search.partKey;
  walk.Run(folder, result, [&](const WalkedDocument& walked) {
    for (const ResolvedReference& reference : walked.resolved) {
      // Compares file identity, not path text, so a reference that spells the path differently
      // still matches.
      if (reference.found && ProjectWalk::IdOf(reference.path) == partKey) {
        // The return after the first match keeps a document that references the part twice to one
        // record, and the facts are not touched again once moved.
        InventorDocument document(walked.path, std::move(walked.facts), walk.Reader());
        AddDocumentRecord(*search.files, document, properties);
        return;
      }
    }
  });
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

std::vector<std::pair<std::size_t, UseLevel>> FindUseLevels(
    std::pair<std::uint64_t, std::uint64_t> part, const std::string& partName,
    const std::vector<LevelUser>& users,
    const std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>>& usersOf,
    std::size_t maxLevel, bool top) {
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  std::vector<std::pair<std::size_t, UseLevel>> found;
  // Files whose users have been looked up or are queued for it. Starting with the part itself
  // stops a cycle that leads back to it.
  std::set<Key> expanded = {part};
  // Kept by user index, apart from expanded, because a user without a key is still listed although
  // it leads no further.
  std::vector<bool> listed(users.size(), false);
  // Breadth first from the part: each level's users in the order they were found.
  std::vector<std::pair<Key, std::string>> frontier = {{part, partName}};
  for (std::size_t level = 1; !frontier.empty() && (maxLevel == 0 || level <= maxLevel); ++level) {
    std::vector<std::pair<Key, std::string>> next;
    for (const auto& [key, via] : frontier) {
      const auto it = usersOf.find(key);
      if (it == usersOf.end()) continue;
      for (const std::size_t u : it->second) {
        if (listed[u]) continue;
        listed[u] = true;
        // via ends at the file this user references, not at the user. With P.ipt in A.iam and
        // A.iam in B.iam, A.iam gets level 1 and "P.ipt", B.iam level 2 and "P.ipt > A.iam".
        found.push_back({u, {level, via}});
        const LevelUser& user = users[u];
        if (user.key && expanded.insert(*user.key).second) {
          next.emplace_back(*user.key, via + " > " + user.name);
        }
      }
    }
    // The next level starts only when this one is finished, so a user reachable by several routes
    // is met first at its lowest level.
    frontier = std::move(next);
  }
  if (top) {
    // Filtered after the search, because the users dropped here are the steps that lead to the top
    // ones. The test asks usersOf, not found: with maxLevel 1, an assembly used by another is
    // dropped even though that other lies beyond the limit and is not listed.
    std::erase_if(found, [&](const auto& f) {
      const LevelUser& user = users[f.first];
      return !user.drawing && user.key && usersOf.count(*user.key);
    });
  }
  return found;
}

std::vector<std::vector<ReportCell>> LevelCells(const std::vector<UseLevel>& levels) {
  std::vector<std::vector<ReportCell>> cells;
  // The level goes in as a number, the path as text.
  for (const UseLevel& level : levels) {
    cells.push_back({static_cast<double>(level.level), level.via});
  }
  return cells;
}

WhereUsedLevelsResult GatherWhereUsedLevels(const std::string& part, const std::string& folder,
                                            std::size_t maxLevel, bool top,
                                            const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  WhereUsedLevelsResult result;
  PartSearch search(part, options);
  result.files = search.files;
  if (!search.partProblem.empty()) {
    result.partProblem = search.partProblem;
    return result;
  }
  PropertyChoice& properties = search.properties;
  ProjectWalk& walk = search.walk;
  const std::optional<FileId>& partKey = search.partKey;

  // Every document that references a file, kept until the levels are known.
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  // users and documents grow together: one index, the one stored in usersOf, names the same
  // document in both.
  std::vector<LevelUser> users;
  std::vector<std::pair<std::string, InventorFacts>> documents;
  std::map<Key, std::vector<std::size_t>> usersOf;  // in walk order
  walk.Run(folder, result, [&](const WalkedDocument& walked) {
    // A set, so a document referencing one file several times appears once among that file's
    // users.
    std::set<Key> used;
    for (const ResolvedReference& reference : walked.resolved) {
      if (!reference.found) continue;
      if (const std::optional<FileId> key = ProjectWalk::IdOf(reference.path)) {
        used.emplace(key->first, key->second);
      }
    }
    if (used.empty()) return;
    // users.size() is the index the new user is about to get, so this must come before
    // emplace_back.
    for (const Key& key : used) usersOf[key].push_back(users.size());
    LevelUser& user = users.emplace_back();
    if (walked.id) user.key = Key(walked.id->first, walked.id->second);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as the
    // name.
    user.name = LocaleToUtf8(walked.path.substr(walked.path.rfind('/') + 1));
    // Read before the facts are moved into documents below.
    user.drawing = walked.facts.kind == DocumentKind::Drawing;
    documents.emplace_back(walked.path, std::move(walked.facts));
  });

  // Named references, not structured bindings: clang before 16 lets no lambda capture those.
  for (auto& found : FindUseLevels(Key(partKey->first, partKey->second),
                                   LocaleToUtf8(part.substr(part.rfind('/') + 1)), users, usersOf,
                                   maxLevel, top)) {
    UseLevel& level = found.second;
    const std::string& path = documents[found.first].first;
    // FindUseLevels returns each index at most once, so these facts can be moved out.
    InventorFacts& facts = documents[found.first].second;
    // A document that raises an error here is reported through onFailure, and the remaining ones
    // are still recorded.
    const std::optional<std::string> failure = FailureOf([&] {
      InventorDocument document(path, std::move(facts), walk.Reader());
      AddDocumentRecord(*search.files, document, properties);
      // Added only once the record is in, so a failure before it leaves no level without a record
      // and the two lists stay aligned.
      result.levels.push_back(std::move(level));
    });
    if (failure && options.onFailure) options.onFailure({path, *failure});
  }
  result.elapsedSeconds = SecondsSince(start);
  return result;
}

}  // namespace vellum
