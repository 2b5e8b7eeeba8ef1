// Reference resolution: relative to the document, by the stored root, then by name in the tree.
#include "inventor/ReferenceResolver.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "core/CaseFold.h"
#include "core/DirectoryEnumerator.h"
#include "core/Error.h"
#include "core/LongPath.h"
#include "core/Text.h"

namespace vellum {
namespace {

// A stored path longer than Windows allows, or with more components than any path here can
// hold, names no file: such a reference is missing.
constexpr std::size_t MaxStoredPathBytes = 3 * 32767;
// A stored path never sends a walk further up than this above the document's folder.
constexpr int MaxClimb = 3;

// A stored Windows path: its drive ("C:" or "\\server\share") and its components.
struct WindowsPath {
  std::string drive;
  std::vector<std::string> parts;  // "." and empty components dropped, ".." kept
  bool overLimit = false;          // too long or too many components: names nothing
};

// The components of text; stops once there are more than the limit.
std::vector<std::string> SplitComponents(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size() && parts.size() <= ReferenceResolver::MaxPathComponents) {
    std::size_t end = text.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

WindowsPath ParseWindowsPath(std::string_view text) {
  WindowsPath path;
  if (text.size() > MaxStoredPathBytes) {
    path.overLimit = true;
    return path;
  }
  std::string s(text);
  std::replace(s.begin(), s.end(), '/', '\\');
  // The long-path forms \\?\C:\... and \\?\UNC\server\share\... name the same places.
  if (s.rfind("\\\\?\\", 0) == 0 || s.rfind("\\\\.\\", 0) == 0) {
    s.erase(0, 4);
    if (s.size() >= 4 && NamesEqualIgnoringCase(s.substr(0, 4), "UNC\\")) s.replace(0, 3, "\\");
  }
  if (s.rfind("\\\\", 0) == 0) {
    std::vector<std::string> parts = SplitComponents(std::string_view(s).substr(2));
    std::size_t shareParts = std::min<std::size_t>(2, parts.size());
    path.drive = "\\\\";
    for (std::size_t i = 0; i < shareParts; ++i) path.drive += (i ? "\\" : "") + parts[i];
    path.parts.assign(parts.begin() + static_cast<long>(shareParts), parts.end());
  } else {
    std::string_view rest = s;
    if (s.size() >= 2 && s[1] == ':' &&
        ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
      path.drive = s.substr(0, 2);
      rest.remove_prefix(2);
    }
    path.parts = SplitComponents(rest);
  }
  path.overLimit = path.parts.size() > ReferenceResolver::MaxPathComponents;
  return path;
}

// The last component of a stored path, without parsing the rest.
std::string LastComponent(std::string_view text) {
  const auto slash = text.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

locale_t Utf8Locale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

bool PartsStartWith(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
  if (prefix.size() > parts.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!NamesEqualIgnoringCase(parts[i], prefix[i])) return false;
  }
  return true;
}

// A stored UTF-8 name as the bytes of a name here.
std::string ToLocalName(const std::string& utf8) {
  return LocaleIsUtf8() ? utf8 : Utf8ToLocale(utf8);
}

// Path edits in place, so a walk of many components never copies the whole path per step.
void Append(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/' && !name.empty()) path += '/';
  path += name;
}

void Up(std::string& path) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) path.resize(slash == 0 ? 1 : slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  std::string path = folder;
  Append(path, name);
  return path;
}

std::string Parent(std::string folder) {
  Up(folder);
  return folder;
}

std::optional<std::string> UpLevels(std::string folder, std::size_t levels) {
  for (std::size_t i = 0; i < levels; ++i) {
    if (folder == "/") return std::nullopt;
    Up(folder);
  }
  return folder;
}

bool Exists(const std::string& path, struct stat* info) {
  return LongPath(path).Stat(*info);
}

// Where the stored components lead from base when every name is taken as stored.
std::string JoinParts(std::string current, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    if (part == "..") {
      Up(current);
    } else {
      Append(current, ToLocalName(part));
    }
  }
  return current;
}

}  // namespace

std::string FoldCase(std::string_view utf8) {
  // Both locales fold ASCII to ASCII, A-Z alone changed: most names need no conversion.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return AsciiUppered(utf8);
  }
  std::u16string units = Utf8ToUtf16(utf8);
  const locale_t locale = Utf8Locale();
  for (auto& unit : units) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    if (locale) {
      const wint_t upper = towupper_l(unit, locale);
      if (upper <= 0xFFFF && (upper < 0xD800 || upper > 0xDFFF))
        unit = static_cast<char16_t>(upper);
    } else if (unit < 0x80) {
      unit = static_cast<char16_t>(AsciiUpper(static_cast<char>(unit)));
    }
  }
  return Utf16ToUtf8(units);
}

bool InsideOldVersions(const std::string& path) {
  const std::vector<std::string> parts = SplitComponents(Parent(path));
  return std::any_of(parts.begin(), parts.end(), [](const std::string& part) {
    // Eleven UTF-16 units take 11 to 33 bytes: most names need no folding to be told apart.
    return part.size() >= 11 && part.size() <= 33 &&
           NamesEqualIgnoringCase(LocaleToUtf8(part), "OldVersions");
  });
}

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || FoldCase(a) == FoldCase(b);
}

std::string DocumentFolder(const std::string& documentPath) {
  std::filesystem::path path(documentPath);
  if (path.is_relative()) {
    std::error_code ignored;
    path = std::filesystem::current_path(ignored) / path;
  }
  // A link to a document stands for the document: its neighbours are where the file really is.
  std::error_code linkError;
  if (std::filesystem::is_symlink(path, linkError)) {
    const auto target = std::filesystem::canonical(path, linkError);
    if (!linkError) path = target;
  }
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  std::string folder = Parent(normal);
  const auto slash = folder.rfind('/');
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (folder != "/" && NamesEqualIgnoringCase(LocaleToUtf8(name), "OldVersions")) {
    folder = Parent(folder);
  }
  return folder;
}

ReferenceResolver::ReferenceResolver(const std::string& documentPath, const std::string& storedPath,
                                     InternalNameReader readInternalName,
                                     std::size_t maxIndexedEntries,
                                     std::shared_ptr<NameIndexes> sharedIndexes)
    : maxIndexedEntries_(maxIndexedEntries),
      documentFolder_(DocumentFolder(documentPath)),
      readInternalName_(std::move(readInternalName)),
      indexes_(sharedIndexes ? std::move(sharedIndexes) : std::make_shared<NameIndexes>()) {
  // A stored path beyond the limits is taken as none: only the name search is left.
  WindowsPath stored = ParseWindowsPath(storedPath);
  if (!stored.overLimit && !stored.drive.empty()) {
    storedDrive_ = std::move(stored.drive);
    storedFolderParts_ = std::move(stored.parts);
    if (!storedFolderParts_.empty()) storedFolderParts_.pop_back();  // the document's own name
  }
}

ResolvedReference ReferenceResolver::Resolve(const StoredReference& reference) {
  const WindowsPath target = ParseWindowsPath(reference.path);
  if (target.overLimit)
    return {false, Join(documentFolder_, ToLocalName(LastComponent(reference.path)))};
  const bool haveStoredPath = !storedDrive_.empty();
  const std::vector<std::string>& documentParts = storedFolderParts_;
  std::optional<std::string> expected;

  // Relative to the document.
  if (haveStoredPath && !target.parts.empty() &&
      NamesEqualIgnoringCase(storedDrive_, target.drive)) {
    std::size_t common = 0;
    while (common < documentParts.size() && common + 1 < target.parts.size() &&
           NamesEqualIgnoringCase(documentParts[common], target.parts[common])) {
      ++common;
    }
    std::vector<std::string> relative(documentParts.size() - common, "..");
    relative.insert(relative.end(), target.parts.begin() + static_cast<long>(common),
                    target.parts.end());
    if (auto hit = FollowParts(documentFolder_, 0, relative)) return {true, *hit};
    expected = JoinParts(documentFolder_, relative);
  }

  // By the stored root of the location the reference was found in.
  std::optional<std::string> searchRoot;
  if (haveStoredPath && reference.hasRoot && !reference.root.empty()) {
    const WindowsPath root = ParseWindowsPath(reference.root);
    if (!root.overLimit && NamesEqualIgnoringCase(root.drive, storedDrive_) &&
        PartsStartWith(documentParts, root.parts)) {
      const std::size_t levels = documentParts.size() - root.parts.size();
      if (auto localRoot = UpLevels(documentFolder_, levels)) {
        const std::vector<std::string> relative = SplitComponents(reference.relative);
        if (auto hit = FollowParts(*localRoot, levels, relative)) return {true, *hit};
        if (!expected && !relative.empty()) expected = JoinParts(*localRoot, relative);
        // A deep stored path must not send the name search over the whole disk.
        if (levels <= MaxClimb) searchRoot = *localRoot;
      }
    }
  }

  // By name, anywhere in the tree.
  const std::string fileName = target.parts.empty() ? std::string() : target.parts.back();
  if (!fileName.empty() && fileName != "..") {
    const NameIndex& index = IndexOf(searchRoot.value_or(documentFolder_));
    const auto candidates = index.find(FoldCase(fileName));
    if (candidates != index.end()) {
      if (auto chosen = ChooseCandidate(candidates->second, reference.internalName)) {
        return {true, *chosen};
      }
    }
  }
  if (!expected) expected = Join(documentFolder_, ToLocalName(fileName));
  return {false, *expected};
}

DirectoryEnumerator& ReferenceResolver::Enumerator() {
  std::lock_guard lock(indexes_->mutex);
  if (!indexes_->enumerator) indexes_->enumerator = SystemDirectoryEnumerator();
  return *indexes_->enumerator;
}

const std::string& ReferenceResolver::InternalNameOf(const std::string& path) {
  auto known = internalNames_.find(path);
  if (known != internalNames_.end()) return known->second;
  std::string name;
  try {
    if (readInternalName_) name = readInternalName_(path);
  } catch (const Error&) {
    // A file that cannot be read is not the one referenced.
  }
  return internalNames_.emplace(path, std::move(name)).first->second;
}

std::optional<std::string> ReferenceResolver::MatchingEntry(const std::string& folder,
                                                            const std::string& utf8Name) {
  struct stat info;
  std::string exactName = ToLocalName(utf8Name);
  if (Exists(Join(folder, exactName), &info)) return exactName;

  // Each folder is listed and folded once per run: a name not there exactly is looked up.
  Made<std::optional<FolderNames>>* made;
  {
    std::lock_guard lock(indexes_->mutex);
    auto& slot = indexes_->folders[folder];
    if (!slot) slot = std::make_unique<Made<std::optional<FolderNames>>>();
    made = slot.get();
  }
  std::call_once(made->once, [&] {
    if (const auto listing = Enumerator().List(folder)) {
      FolderNames& names = made->value.emplace();
      DirectoryEntry entry;
      while (listing->Next(entry)) {
        const std::string& name = entry.name;
        if (name == "." || name == "..") continue;
        auto [best, first] = names.try_emplace(FoldCase(LocaleToUtf8(name)), name);
        if (!first && name < best->second) best->second = name;
      }
    }
  });
  const std::optional<FolderNames>& known = made->value;
  if (!known) return std::nullopt;
  const auto hit = known->find(FoldCase(utf8Name));
  if (hit == known->end()) return std::nullopt;
  return hit->second;
}

// A walk that would climb past MaxClimb levels above the document finds nothing. Following one
// candidate per level keeps a walk linear in the stored path even where every level holds case
// variants.
std::optional<std::string> ReferenceResolver::FollowParts(std::string current, std::size_t above,
                                                          const std::vector<std::string>& parts) {
  if (parts.empty() || parts.size() > MaxPathComponents || above > MaxClimb) {
    return std::nullopt;
  }
  int level = -static_cast<int>(above);
  for (const std::string& part : parts) {
    if (part == "..") {
      if (--level < -MaxClimb) return std::nullopt;
      Up(current);
      continue;
    }
    const std::optional<std::string> name = MatchingEntry(current, part);
    if (!name) return std::nullopt;
    Append(current, *name);
    ++level;
  }
  struct stat info;
  if (!Exists(current, &info) || S_ISDIR(info.st_mode)) return std::nullopt;
  return current;
}

std::size_t ReferenceResolver::IndexedTrees() const {
  std::lock_guard lock(indexes_->mutex);
  return indexes_->trees.size();
}

const ReferenceResolver::NameIndex& ReferenceResolver::IndexOf(const std::string& tree) {
  Made<NameIndex>* made;
  {
    std::lock_guard lock(indexes_->mutex);
    auto& slot = indexes_->trees[tree];
    if (!slot) slot = std::make_unique<Made<NameIndex>>();
    made = slot.get();
  }
  std::call_once(made->once, [&] { BuildIndex(tree, made->value); });
  return made->value;
}

void ReferenceResolver::BuildIndex(const std::string& tree, NameIndex& index) {
  // Breadth first, following links to folders, as the folder scan walks; a folder met again (a
  // link loop) is skipped.
  DirectoryEnumerator& enumerator = Enumerator();
  std::set<std::pair<dev_t, ino_t>> seen;
  std::deque<std::string> queue{tree};
  std::size_t entries = 0;
  while (!queue.empty() && entries < maxIndexedEntries_) {
    const std::string folder = std::move(queue.front());
    queue.pop_front();
    const auto listing = enumerator.List(folder);
    if (!listing) continue;
    if (const auto id = listing->Identity(); id && !seen.emplace(id->device, id->inode).second) {
      continue;
    }
    DirectoryEntry entry;
    while (listing->Next(entry)) {
      const std::string& name = entry.name;
      if (name == "." || name == "..") continue;
      if (++entries > maxIndexedEntries_) break;
      if (entry.isRegularFile) {
        index[FoldCase(LocaleToUtf8(name))].push_back(Join(folder, name));
      } else if (entry.isFolder && name[0] != '.') {
        queue.push_back(Join(folder, name));
      }
    }
  }
}

std::optional<std::string> ReferenceResolver::ChooseCandidate(
    const std::vector<std::string>& candidates, const std::string& internalName) {
  if (candidates.size() == 1) return candidates.front();
  // Of several, only one with the stored internal name is the referenced document; another is
  // perhaps from another project.
  std::vector<std::string> pool;
  for (const auto& candidate : candidates) {
    if (!internalName.empty() && NamesEqualIgnoringCase(InternalNameOf(candidate), internalName)) {
      pool.push_back(candidate);
    }
  }
  if (pool.empty()) return std::nullopt;
  return *std::min_element(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
    const bool oldA = InsideOldVersions(a), oldB = InsideOldVersions(b);
    if (oldA != oldB) return !oldA;
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
}

}  // namespace vellum
