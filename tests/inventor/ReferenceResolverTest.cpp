// Finding referenced files here from the Windows paths a document stores.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TempTree.h"
#include "core/DirectoryEnumerator.h"
#include "core/Error.h"
#include "inventor/ReferenceResolver.h"

namespace vellum {
namespace {

using test::TempTree;

StoredReference Ref(const std::string& path, const std::string& root = {},
                    const std::string& internalName = {}) {
  StoredReference reference;
  reference.path = path;
  reference.internalName = internalName;
  if (!root.empty()) {
    reference.hasRoot = true;
    reference.root = root;
    reference.relative = path.substr(std::min(root.size(), path.size()));
  }
  return reference;
}

// Resolves and returns the path relative to the tree, or "MISSING <expected path>".
class Resolver {
 public:
  Resolver(const TempTree& tree, const std::string& document, const std::string& storedPath,
           std::map<std::string, std::string> internalNames = {})
      : tree_(tree),
        internalNames_(std::move(internalNames)),
        resolver_(tree / document, storedPath, [this](const std::string& path) {
          ++reads;
          auto found = internalNames_.find(path.substr(tree_.Root().size() + 1));
          if (found == internalNames_.end()) throw Error(ErrorNumber::InvalidFileFormat, "bad");
          return found->second;
        }) {}

  std::string operator()(const StoredReference& reference) {
    const ResolvedReference resolved = resolver_.Resolve(reference);
    std::string path = resolved.path;
    if (path.rfind(tree_.Root() + "/", 0) == 0) path = path.substr(tree_.Root().size() + 1);
    return resolved.found ? path : "MISSING " + path;
  }
  std::size_t IndexedTrees() const { return resolver_.IndexedTrees(); }
  int reads = 0;

 private:
  const TempTree& tree_;
  std::map<std::string, std::string> internalNames_;
  ReferenceResolver resolver_;
};

TEST(ReferenceResolver, NamesFoldAsciiAloneAsTheyFoldWithOtherLetters) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  std::string upper = ascii;
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  EXPECT_EQ(FoldCase(ascii), upper);
  EXPECT_EQ(FoldCase(ascii + "\xC3\xA9\xD0\xB4"), upper + "\xC3\x89\xD0\x94");  // é д
  EXPECT_EQ(FoldCase(""), "");
  EXPECT_TRUE(NamesEqualIgnoringCase("oldversions", "OldVersions"));
  EXPECT_FALSE(NamesEqualIgnoringCase("OldVersion", "OldVersions"));
}

TEST(ReferenceResolver, RelativeToTheDocumentsStoredPath) {
  TempTree tree({"proj/a.iam", "proj/sub/b.ipt", "lib/c.ipt", "proj/dir.ipt/", "proj/B.ipt",
                 "proj/b.ipt", "proj/Sub/x.ipt"});
  Resolver resolve(tree, "proj/a.iam", "C:\\Users\\ann\\proj\\a.iam");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"C:\\Users\\ann\\proj\\sub\\b.ipt", "proj/sub/b.ipt"},
      {"c:\\USERS\\Ann\\Proj\\sub\\b.ipt", "proj/sub/b.ipt"},  // drive and folders ignore case
      {"C:\\Users\\ann\\lib\\c.ipt", "lib/c.ipt"},             // up and across
      {"C:/Users/ann/proj/sub/b.ipt", "proj/sub/b.ipt"},       // either separator
      {"\\\\?\\C:\\Users\\ann\\proj\\sub\\b.ipt", "proj/sub/b.ipt"},  // long-path form
      {"C:\\Users\\ann\\proj\\.\\sub\\..\\sub\\b.ipt", "proj/sub/b.ipt"},
      {"C:\\Users\\ann\\proj\\SUB\\X.IPT", "proj/Sub/x.ipt"},  // case-insensitive fallback
      // One case variant per level, the byte-wise smallest ("Sub"), never a search of them all.
      {"C:\\Users\\ann\\proj\\SUB\\B.IPT", "MISSING proj/SUB/B.IPT"},
      {"C:\\Users\\ann\\proj\\B.ipt", "proj/B.ipt"},  // exact name first
      {"C:\\Users\\ann\\proj\\b.ipt", "proj/b.ipt"},
      {"C:\\Users\\ann\\proj\\sub\\x.ipt", "proj/Sub/x.ipt"},     // per component
      {"C:\\Users\\ann\\proj\\dir.ipt", "MISSING proj/dir.ipt"},  // a folder is not a document
      {"C:\\Users\\ann\\proj\\gone\\none.ipt", "MISSING proj/gone/none.ipt"},
  };
  for (const auto& [stored, expected] : cases) EXPECT_EQ(resolve(Ref(stored)), expected) << stored;
}

TEST(ReferenceResolver, BackupsInOldVersionsResolveFromTheFolderAbove) {
  TempTree tree({"proj/a.iam", "proj/OldVersions/a.0002.iam", "proj/oldversions/a.0003.iam",
                 "proj/b.ipt", "proj/OldVersions/b.ipt"});
  for (const std::string backup : {"proj/OldVersions/a.0002.iam", "proj/oldversions/a.0003.iam"}) {
    Resolver resolve(tree, backup, "C:\\Users\\ann\\proj\\a.iam");
    EXPECT_EQ(resolve(Ref("C:\\Users\\ann\\proj\\b.ipt")), "proj/b.ipt") << backup;
  }
  EXPECT_EQ(DocumentFolder(tree / "proj/OldVersions/a.0002.iam"), tree / "proj");
  EXPECT_EQ(DocumentFolder(tree / "proj/./sub/../a.iam"), tree / "proj");
}

TEST(ReferenceResolver, ByTheStoredRootOfTheLocation) {
  TempTree tree({"ws/proj/a.iam", "ws/parts/p.ipt", "ws/Parts/q.ipt"});
  // The stored path lies on another drive; what counts is the part below the root.
  Resolver resolve(tree, "ws/proj/a.iam", "C:\\Workspace\\proj\\a.iam");
  StoredReference reference = Ref("Z:\\Elsewhere\\parts\\p.ipt");
  reference.hasRoot = true;
  reference.root = "c:\\workspace";
  reference.relative = "\\parts\\p.ipt";
  EXPECT_EQ(resolve(reference), "ws/parts/p.ipt");
  reference.relative = "PARTS\\Q.IPT";
  EXPECT_EQ(resolve(reference), "ws/Parts/q.ipt");
  reference.root = "C:\\Work";  // not a folder of the stored path: not this rule
  reference.relative = "space\\parts\\p.ipt";
  EXPECT_EQ(resolve(reference), "MISSING ws/proj/p.ipt");
}

TEST(ReferenceResolver, ByNameBelowTheLocalRootOrTheDocumentsFolder) {
  TempTree tree({"top/l1/l2/l3/doc.iam", "top/l1/l2/l3/deep/inner.ipt", "top/l1/l2/sib/near.ipt",
                 "top/far.ipt", "top/l1/l2/l3/.hidden/secret.ipt"});
  const std::string doc = "top/l1/l2/l3/doc.iam";
  Resolver resolve(tree, doc, "C:\\A\\B\\C\\D\\doc.iam");
  // No root: below the document's folder only.
  EXPECT_EQ(resolve(Ref("C:\\Old\\inner.ipt")), "top/l1/l2/l3/deep/inner.ipt");
  EXPECT_EQ(resolve(Ref("C:\\Old\\INNER.IPT")), "top/l1/l2/l3/deep/inner.ipt");
  EXPECT_EQ(resolve(Ref("C:\\Old\\near.ipt")), "MISSING Old/near.ipt");
  EXPECT_EQ(resolve(Ref("C:\\Old\\secret.ipt")), "MISSING Old/secret.ipt");
  // A root one level up: below that folder.
  EXPECT_EQ(resolve(Ref("C:\\A\\B\\C\\gone\\near.ipt", "C:\\A\\B\\C\\")), "top/l1/l2/sib/near.ipt");
  // Three levels up is still searched; four is not.
  EXPECT_EQ(resolve(Ref("C:\\A\\gone\\far.ipt", "C:\\A\\")), "top/far.ipt");
  EXPECT_EQ(resolve(Ref("C:\\gone\\far.ipt", "C:\\")), "MISSING gone/far.ipt");
}

TEST(ReferenceResolver, SeveralSameNamedFilesAreTiedByInternalNameThenPlaceThenLength) {
  TempTree tree({"p/doc.iam", "p/a/bolt.ipt", "p/bb/bolt.ipt", "p/c/OldVersions/bolt.ipt",
                 "p/d/e/bolt.ipt", "p/zz/bolt.ipt"});
  Resolver resolve(tree, "p/doc.iam", "C:\\P\\doc.iam",
                   {{"p/a/bolt.ipt", "{A}"},
                    {"p/bb/bolt.ipt", "{B}"},
                    {"p/c/OldVersions/bolt.ipt", "{B}"},
                    {"p/d/e/bolt.ipt", "{B}"},
                    {"p/zz/bolt.ipt", "{C}"}});
  EXPECT_EQ(resolve(Ref("D:\\x\\bolt.ipt", {}, "{A}")), "p/a/bolt.ipt");
  // Not inside OldVersions first, then the shortest path.
  EXPECT_EQ(resolve(Ref("D:\\x\\bolt.ipt", {}, "{B}")), "p/bb/bolt.ipt");
  EXPECT_EQ(resolve(Ref("D:\\x\\bolt.ipt", {}, "{c}")), "p/zz/bolt.ipt");
  // No internal name matches: none of them is the referenced document.
  EXPECT_EQ(resolve(Ref("D:\\x\\bolt.ipt", {}, "{Z}")), "MISSING p/bolt.ipt");
  // One walk of the tree and one read of each candidate for all of these.
  EXPECT_EQ(resolve.IndexedTrees(), 1u);
  EXPECT_EQ(resolve.reads, 5);
}

TEST(ReferenceResolver, ByNameTheBackupLosesAndAnUnrelatedNamesakeIsNoMatch) {
  // The backup has the shorter path: only the preference for files outside OldVersions picks
  // the other copy.
  TempTree tree({"p/doc.iam", "p/OldVersions/nut.ipt", "p/parts/steel/nut.ipt", "p/x/washer.ipt",
                 "p/y/washer.ipt"});
  Resolver resolve(tree, "p/doc.iam", "C:\\P\\doc.iam",
                   {{"p/OldVersions/nut.ipt", "{N}"},
                    {"p/parts/steel/nut.ipt", "{N}"},
                    {"p/x/washer.ipt", "{W1}"},
                    {"p/y/washer.ipt", "{W2}"}});
  EXPECT_EQ(resolve(Ref("D:\\lib\\nut.ipt", {}, "{N}")), "p/parts/steel/nut.ipt");
  // Two washers of other projects: listing either would list an unrelated document.
  EXPECT_EQ(resolve(Ref("D:\\lib\\washer.ipt", {}, "{W3}")), "MISSING p/washer.ipt");
  EXPECT_EQ(resolve(Ref("D:\\lib\\washer.ipt", {}, "{W2}")), "p/y/washer.ipt");
}

TEST(ReferenceResolver, PathsBeyondTheLimitsFindNothingAndNeverClimbPastThreeLevels) {
  // Two x.ipt of unknown internal names: the name search finds neither, so only walks count.
  TempTree tree({"a/b/c/d/doc.iam", "a/b/c/d/e/x.ipt", "a/b/c/d/f/x.ipt", "a/b/c/d/e/y.ipt",
                 "a/three.ipt", "top.ipt"});
  tree.Link("a/b/c/d/self", ".");
  Resolver resolve(tree, "a/b/c/d/doc.iam", "C:\\a\\b\\c\\d\\doc.iam");
  auto repeat = [](const std::string& part, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += part;
    return s;
  };
  // At the component limit a walk still finds the file; past it the reference is missing.
  const std::size_t pairs = (ReferenceResolver::MaxPathComponents - 6) / 2;
  const std::string d = "C:\\a\\b\\c\\d\\";
  EXPECT_EQ(resolve(Ref(d + repeat("self\\..\\", pairs) + "e\\x.ipt")), "a/b/c/d/e/x.ipt");
  EXPECT_EQ(resolve(Ref(d + repeat("self\\..\\", pairs + 1) + "e\\x.ipt")),
            "MISSING a/b/c/d/x.ipt");
  EXPECT_EQ(resolve(Ref(d + repeat("..\\", 800000) + "x.ipt")), "MISSING a/b/c/d/x.ipt");
  // Three levels up is reached; a fourth is not, however the path gets there.
  EXPECT_EQ(resolve(Ref("C:\\a\\three.ipt")), "a/three.ipt");
  EXPECT_EQ(resolve(Ref(d + "..\\..\\..\\three.ipt")), "a/three.ipt");
  EXPECT_EQ(resolve(Ref("C:\\top.ipt")), "MISSING top.ipt");
  EXPECT_EQ(resolve(Ref(d + "e\\..\\..\\..\\..\\..\\top.ipt")), "MISSING top.ipt");
  EXPECT_EQ(resolve(Ref("C:\\top.ipt", "C:\\")), "MISSING top.ipt");
  // A document's own stored path beyond the limit counts as none: the name search is left.
  Resolver deep(tree, "a/b/c/d/doc.iam",
                "C:\\" + repeat("z\\", ReferenceResolver::MaxPathComponents) + "doc.iam");
  EXPECT_EQ(deep(Ref("C:\\a\\b\\c\\d\\e\\y.ipt")), "a/b/c/d/e/y.ipt");
}

TEST(ReferenceResolver, LinksAreFollowedButALoopIsWalkedOnce) {
  TempTree tree({"p/doc.iam", "p/sub/bolt.ipt", "other/nut.ipt"});
  tree.Link("p/sub/loop", "..");
  tree.Link("p/sub/self", ".");
  tree.Link("p/away", tree / "other");
  tree.Link("p/dangling", tree / "nowhere");
  Resolver resolve(tree, "p/doc.iam", "C:\\P\\doc.iam");
  EXPECT_EQ(resolve(Ref("D:\\bolt.ipt")), "p/sub/bolt.ipt");
  EXPECT_EQ(resolve(Ref("D:\\nut.ipt")), "p/away/nut.ipt");
  EXPECT_EQ(resolve.IndexedTrees(), 1u);
}

TEST(ReferenceResolver, NetworkPathsAndNonLatinNames) {
  TempTree tree({"proj/doc.iam", "proj/sub/p.ipt",
                 "proj/\xD1\x87\xD0\xB5\xD1\x80\xD1\x82\xD0\xB5\xD0\xB6\xD0\xB8/"
                 "\xD0\xB4\xD0\xB5\xD1\x82\xD0\xB0\xD0\xBB\xD1\x8C.ipt"});  // чертежи/деталь.ipt
  Resolver resolve(tree, "proj/doc.iam", "\\\\fs\\cad\\proj\\doc.iam");
  EXPECT_EQ(resolve(Ref("\\\\FS\\Cad\\proj\\sub\\p.ipt")), "proj/sub/p.ipt");
  // Another share is another drive: only the name search finds it.
  EXPECT_EQ(resolve(Ref("\\\\fs\\other\\x\\p.ipt")), "proj/sub/p.ipt");
  EXPECT_EQ(resolve(Ref("\\\\fs\\other\\x\\q.ipt")), "MISSING proj/q.ipt");
  // ЧЕРТЕЖИ\Деталь.ipt matches чертежи/деталь.ipt ignoring case.
  EXPECT_EQ(
      resolve(Ref("\\\\fs\\cad\\proj\\\xD0\xA7\xD0\x95\xD0\xA0\xD0\xA2\xD0\x95\xD0\x96\xD0\x98"
                  "\\\xD0\x94\xD0\xB5\xD1\x82\xD0\xB0\xD0\xBB\xD1\x8C.ipt")),
      "proj/\xD1\x87\xD0\xB5\xD1\x80\xD1\x82\xD0\xB5\xD0\xB6\xD0\xB8/"
      "\xD0\xB4\xD0\xB5\xD1\x82\xD0\xB0\xD0\xBB\xD1\x8C.ipt");
}

TEST(ReferenceResolver, WithoutAStoredPathOnlyTheNameCounts) {
  TempTree tree({"proj/doc.iam", "proj/deep/p.ipt"});
  Resolver resolve(tree, "proj/doc.iam", "");
  EXPECT_EQ(resolve(Ref("C:\\proj\\p.ipt", "C:\\")), "proj/deep/p.ipt");
  EXPECT_EQ(resolve(Ref("")), "MISSING proj");
  EXPECT_EQ(resolve(Ref("C:\\proj\\none.ipt")), "MISSING proj/none.ipt");
}

TEST(ReferenceResolver, TheNameIndexStopsAtItsEntryBudget) {
  std::vector<std::string> paths{"p/doc.iam"};
  for (int i = 0; i < 50; ++i) paths.push_back("p/f" + std::to_string(i) + "/x.ipt");
  paths.push_back("p/zzz/last/target.ipt");
  TempTree tree(paths);
  const auto countFound = [&](std::size_t budget) {
    ReferenceResolver resolver(tree / "p/doc.iam", "", nullptr, budget);
    return resolver.Resolve(Ref("C:\\target.ipt")).found;
  };
  EXPECT_TRUE(countFound(ReferenceResolver::DefaultMaxIndexedEntries));
  EXPECT_FALSE(countFound(20));
}

TEST(ReferenceResolver, ALinkToTheDocumentResolvesBesideTheRealFile) {
  TempTree tree({"real/asm.iam", "real/bolt.ipt", "elsewhere/"});
  tree.Link("elsewhere/asm.iam", tree / "real/asm.iam");
  Resolver resolve(tree, "elsewhere/asm.iam", "C:\\work\\asm.iam");
  EXPECT_EQ(resolve(Ref("C:\\work\\bolt.ipt")), "real/bolt.ipt");
  EXPECT_EQ(DocumentFolder(tree / "elsewhere/asm.iam"), tree / "real");
}

TEST(ReferenceResolver, ResolversOfOneRunShareTheNameIndexOfATree) {
  TempTree tree({"proj/a.iam", "proj/sub/b.iam", "proj/deep/c.ipt"});
  const auto shared = std::make_shared<ReferenceResolver::NameIndexes>();
  ReferenceResolver first(tree / "proj/a.iam", "C:\\P\\a.iam", {},
                          ReferenceResolver::DefaultMaxIndexedEntries, shared);
  EXPECT_TRUE(first.Resolve(Ref("C:\\Gone\\c.ipt", "C:\\P\\")).found);
  // A file added after the tree was indexed is not seen: the second resolver built no index.
  tree.Add("proj/deep/late.ipt");
  ReferenceResolver second(tree / "proj/sub/b.iam", "C:\\P\\sub\\b.iam", {},
                           ReferenceResolver::DefaultMaxIndexedEntries, shared);
  EXPECT_TRUE(second.Resolve(Ref("C:\\Gone\\c.ipt", "C:\\P\\")).found);
  EXPECT_FALSE(second.Resolve(Ref("C:\\Gone\\late.ipt", "C:\\P\\")).found);
  EXPECT_EQ(shared->trees.size(), 1u);
  EXPECT_EQ(second.IndexedTrees(), 1u);
}

TEST(ReferenceResolver, AFolderIsListedOncePerRun) {
  TempTree tree({"proj/a.iam", "proj/Parts/bolt.ipt"});
  const auto shared = std::make_shared<ReferenceResolver::NameIndexes>();
  auto resolve = [&](const std::shared_ptr<ReferenceResolver::NameIndexes>& indexes) {
    ReferenceResolver resolver(tree / "proj/a.iam", "C:\\P\\a.iam", {},
                               ReferenceResolver::DefaultMaxIndexedEntries, indexes);
    return resolver.Resolve(Ref("C:\\P\\PARTS\\BOLT.IPT")).path;
  };
  EXPECT_EQ(resolve(shared), tree / "proj/Parts/bolt.ipt");
  // A case variant that sorts first, added during the run: the run keeps the listing it made,
  // the next run lists the folder again.
  tree.Add("proj/Parts/Bolt.ipt");
  EXPECT_EQ(resolve(shared), tree / "proj/Parts/bolt.ipt");
  EXPECT_EQ(resolve(std::make_shared<ReferenceResolver::NameIndexes>()),
            tree / "proj/Parts/Bolt.ipt");
  EXPECT_EQ(resolve(nullptr), tree / "proj/Parts/Bolt.ipt");
}

// Lists through the system's enumeration, counting the lists of each folder.
class CountingEnumerator : public DirectoryEnumerator {
 public:
  std::unique_ptr<DirectoryListing> List(const std::string& folder) override {
    {
      std::lock_guard lock(mutex);
      ++lists[folder];
    }
    return SystemDirectoryEnumerator()->List(folder);
  }
  std::mutex mutex;
  std::map<std::string, int> lists;
};

TEST(ReferenceResolver, ResolversOnSeveralThreadsListEachFolderOnceThroughTheGivenEnumeration) {
  TempTree tree({"proj/a.iam", "proj/Parts/bolt.ipt", "proj/Parts/nut.ipt", "proj/deep/x/c.ipt",
                 "other/d.ipt"});
  const auto shared = std::make_shared<ReferenceResolver::NameIndexes>();
  const auto counting = std::make_shared<CountingEnumerator>();
  shared->enumerator = counting;
  const std::vector<std::pair<StoredReference, std::string>> cases{
      {Ref("C:\\P\\PARTS\\BOLT.IPT"), tree / "proj/Parts/bolt.ipt"},  // case variants
      {Ref("C:\\P\\parts\\Nut.ipt"), tree / "proj/Parts/nut.ipt"},
      {Ref("C:\\Gone\\c.ipt", "C:\\P\\"), tree / "proj/deep/x/c.ipt"},  // by name in the tree
      {Ref("C:\\Gone\\d.ipt", "C:\\P\\"), tree / "Gone/d.ipt"},  // not in it: missing
  };
  std::vector<std::vector<ResolvedReference>> answers(8);
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    threads.emplace_back([&] {
      ReferenceResolver resolver(tree / "proj/a.iam", "C:\\P\\a.iam", {},
                                 ReferenceResolver::DefaultMaxIndexedEntries, shared);
      for (const auto& c : cases) answer.push_back(resolver.Resolve(c.first));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& answer : answers) {
    ASSERT_EQ(answer.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(answer[i].path, cases[i].second);
      EXPECT_EQ(answer[i].found, i != 3) << cases[i].second;
    }
  }
  EXPECT_EQ(shared->trees.size(), 1u);
  EXPECT_FALSE(counting->lists.empty());
  for (const auto& [folder, lists] : counting->lists) {
    EXPECT_LE(lists, 2) << folder;  // once for its names, once for the tree's index at most
  }
  EXPECT_EQ(counting->lists[tree / "proj/deep/x"], 1);
}

}  // namespace
}  // namespace vellum
