// Finding referenced files here from the Windows paths a document stores.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "TempTree.h"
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
      {"C:\\Users\\ann\\proj\\SUB\\B.IPT", "proj/sub/b.ipt"},  // case-insensitive fallback
      {"C:\\Users\\ann\\proj\\B.ipt", "proj/B.ipt"},           // exact name first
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
  // No internal name matches: still the likeliest file rather than nothing.
  EXPECT_EQ(resolve(Ref("D:\\x\\bolt.ipt", {}, "{Z}")), "p/a/bolt.ipt");
  // One walk of the tree and one read of each candidate for all of these.
  EXPECT_EQ(resolve.IndexedTrees(), 1u);
  EXPECT_EQ(resolve.reads, 5);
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
  EXPECT_EQ(shared->size(), 1u);
  EXPECT_EQ(second.IndexedTrees(), 1u);
}

}  // namespace
}  // namespace vellum
