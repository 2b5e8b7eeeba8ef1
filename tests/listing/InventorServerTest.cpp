// The server component over an injected reader: documents, referenced members, start folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "TempTree.h"
#include "core/Error.h"
#include "core/Text.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/InventorServer.h"
#include "listing/Extraction.h"
#include "records/Files.h"

namespace vellum {
namespace {

using test::TempTree;

// Both version texts are the same for every document, so tests can compare them as constants. An
// empty caption makes the record fall back to the file name. The stored path, the references and
// the properties are left for the test to set.
InventorFacts Facts(const std::string& internalName, const std::string& caption = {}) {
  InventorFacts facts;
  facts.caption = caption;
  facts.internalName = internalName;
  facts.versionCreated = "2016 (Build 200138000, 138)";
  facts.versionLastSaved = "2024 (Build 280110000, 110)";
  return facts;
}

// The path is the one stored in the assembly, in Windows form. The internal and display names are
// what a record can still show when the file itself is missing or cannot be read.
StoredReference Ref(const std::string& path, const std::string& internalName,
                    const std::string& displayName = {}) {
  StoredReference reference;
  reference.path = path;
  reference.internalName = internalName;
  reference.displayName = displayName;
  return reference;
}

// A reader that knows the facts of some files of a tree and refuses every other file.
class FakeReader {
 public:
  // Only a reference to the tree is kept, so the tree must outlive the reader.
  explicit FakeReader(const TempTree& tree) : tree_(tree) {}
  std::map<std::string, InventorFacts> facts;  // by path relative to the tree
  std::vector<std::string> reads;

  InventorReader Function() {
    // The function captures this, so the FakeReader must stay alive, and at the same address, as
    // long as a server uses it. Facts added to the map later are still seen.
    return [this](const std::string& path, PropertyStreams) {
      // Cuts the root and the slash after it: with the root /tmp/t, the path /tmp/t/p/a.ipt
      // becomes p/a.ipt. The path must therefore lie below the root.
      const std::string relative = path.substr(tree_.Root().size() + 1);
      // Noted before the lookup, so a refused file counts as read too.
      reads.push_back(relative);
      auto found = facts.find(relative);
      if (found == facts.end()) throw Error(ErrorNumber::InvalidFileFormat, "not a document");
      return found->second;
    };
  }

 private:
  const TempTree& tree_;
};

// Flattens a record into its fields in Field(k) order, so that a whole row is compared at once.
std::vector<std::string> Fields(const File& record) {
  std::vector<std::string> fields;
  for (int k = 0; k < File::FieldCount; ++k) fields.emplace_back(record.Field(k));
  return fields;
}

class Server : public ::testing::Test {
 protected:
  Files files;
};

TEST_F(Server, OpenGivesTheFactsOfTheFile) {
  TempTree tree({"p/Small_Side_Piece_Final.ipt", "p/plain.ipt"});
  FakeReader reader(tree);
  InventorFacts captioned = Facts("{1}", "Small_Side_Piece");
  captioned.compacted = true;
  reader.facts["p/Small_Side_Piece_Final.ipt"] = captioned;
  reader.facts["p/plain.ipt"] = Facts("{2}");
  InventorServer server(reader.Function());

  auto document = server.Open(tree / "p/Small_Side_Piece_Final.ipt");
  AddDocumentRecord(files, *document);
  AddDocumentRecord(files, *server.Open(tree / "p/plain.ipt"));
  EXPECT_EQ(
      Fields(*files.Item(1)),
      (std::vector<std::string>{"Small_Side_Piece", "Small_Side_Piece_Final.ipt", tree / "p/",
                                "False", "UpToDateHealth", "True", "2016 (Build 200138000, 138)",
                                "2024 (Build 280110000, 110)", "{1}"}));
  // Without a caption the browser name is the file name.
  EXPECT_EQ(files.Item(2)->BrowserName(), "plain.ipt");
  EXPECT_EQ(files.Item(2)->Compacted(), "False");

  EXPECT_THROW(server.Open(tree / "p/unknown.ipt"), Error);
  // An empty path is an error as well, not an empty document.
  EXPECT_THROW(server.Open(""), Error);
}

TEST_F(Server, EveryStoredReferenceIsAMemberInStoredOrder) {
  TempTree tree({"proj/asm.iam", "proj/bolt.ipt", "proj/sub/nut.ipt", "proj/broken.ipt"});
  FakeReader reader(tree);
  InventorFacts assembly = Facts("{ASM}");
  // The folder of this stored path corresponds to proj/ in the tree. A reference is looked for by
  // its place relative to it: C:\Users\ann\proj\sub\nut.ipt is found at proj/sub/nut.ipt, although
  // no such Windows path exists here.
  assembly.storedPath = "C:\\Users\\ann\\proj\\asm.iam";
  // The references cover the cases: found and read, missing below the assembly's folder, found but
  // refused by the reader, missing from another drive, and one part referenced twice.
  assembly.references = {
      Ref("C:\\Users\\ann\\proj\\sub\\nut.ipt", "{NUT}"),
      Ref("C:\\Users\\ann\\proj\\gone.ipt", "{GONE}"),
      Ref("C:\\Users\\ann\\proj\\broken.ipt", "{BROKEN}", "Broken piece"),
      Ref("D:\\Library\\Content\\washer.ipt", "{W}", "Washer M4"),
      Ref("C:\\Users\\ann\\proj\\bolt.ipt", "{BOLT}"),
      Ref("C:\\Users\\ann\\proj\\bolt.ipt", "{BOLT}"),
  };
  // The file broken.ipt is in the tree but gets no facts here, which makes the reader refuse it;
  // gone.ipt and washer.ipt are not in the tree at all.
  reader.facts["proj/asm.iam"] = assembly;
  reader.facts["proj/bolt.ipt"] = Facts("{BOLT}");
  reader.facts["proj/sub/nut.ipt"] = Facts("{NUT}", "Nut");
  InventorServer server(reader.Function());

  std::vector<std::pair<std::string, std::string>> unreadable;
  ReferencedListing listing;
  // The empty braces choose no property columns; the last argument is told the path and the reason
  // for each member that was found but could not be read.
  ListReferencedDocuments(&server, tree / "proj/asm.iam", files, listing, {},
                          [&](const std::string& path, const std::string& problem) {
                            unreadable.emplace_back(path, problem);
                          });
  ASSERT_EQ(files.Count(), 6u);
  // Found but not read: named with the reader's reason; a missing one is no read failure.
  EXPECT_EQ(unreadable, (std::vector<std::pair<std::string, std::string>>{
                            {tree / "proj/broken.ipt", "not a document"}}));
  using Row = std::vector<std::string>;
  const std::string v1 = "2016 (Build 200138000, 138)", v2 = "2024 (Build 280110000, 110)";
  const std::string folder = tree / "proj/";
  EXPECT_EQ(Fields(*files.Item(1)), (Row{"Nut", "nut.ipt", tree / "proj/sub/", "False",
                                             "UpToDateHealth", "False", v1, v2, "{NUT}"}));
  // Nothing could be read, so the versions stay empty and the internal name comes from the
  // reference. With no display name stored, the file name serves as browser name.
  EXPECT_EQ(Fields(*files.Item(2)), (Row{"gone.ipt", "gone.ipt", folder, "False",
                                             "DeletedHealth", "False", "", "", "{GONE}"}));
  // The file exists, so the health is InError and not Deleted; the browser name is the display
  // name from the reference.
  EXPECT_EQ(Fields(*files.Item(3)), (Row{"Broken piece", "broken.ipt", folder, "False",
                                             "InErrorHealth", "False", "", "", "{BROKEN}"}));
  // The washer was stored under D:\Library\Content, yet its record shows the assembly's folder, as
  // there is no file to take a folder from.
  EXPECT_EQ(Fields(*files.Item(4)), (Row{"Washer M4", "washer.ipt", folder, "False",
                                             "DeletedHealth", "False", "", "", "{W}"}));
  // The part referenced twice gives two equal records, items 5 and 6.
  for (std::size_t i : {5u, 6u}) {
    EXPECT_EQ(Fields(*files.Item(i)), (Row{"bolt.ipt", "bolt.ipt", folder, "False",
                                               "UpToDateHealth", "False", v1, v2, "{BOLT}"}));
  }
  // The document itself is read once and never listed.
  EXPECT_EQ(std::count(reader.reads.begin(), reader.reads.end(), "proj/asm.iam"), 1);
}

TEST_F(Server, DocumentsKeepOnlyTheChosenProperties) {
  TempTree tree({"asm.iam", "p.ipt"});
  FakeReader reader(tree);
  InventorFacts part = Facts("{P}");
  part.properties.emplace();
  // With a thousand custom properties in the part, a document that kept everything would show at
  // once in the size check below.
  for (int i = 0; i < 1000; ++i) {
    part.properties->custom.push_back({"c" + std::to_string(i), PropertyValue::Text("long")});
  }
  // Copied from the part, so the assembly carries the same thousand properties and the filter is
  // tested on both the opened document and its member.
  InventorFacts assembly = part;
  assembly.internalName = "{ASM}";
  assembly.storedPath = "C:\\P\\asm.iam";
  assembly.references = {Ref("C:\\P\\p.ipt", "{P}")};
  reader.facts["asm.iam"] = assembly;
  reader.facts["p.ipt"] = part;
  InventorServer server(reader.Function());
  // Set before the open, as the choice applies to what a document keeps when it is read. Of the
  // two columns only c7 exists in these facts; Part Number adds nothing to the custom list.
  server.SetPropertyColumns({*ParsePropertyColumn("c7"), *ParsePropertyColumn("Part Number")});
  const auto document = server.Open(tree / "asm.iam");
  const auto members = document->ReferencedDocuments();
  ASSERT_EQ(members.size(), 1u);
  for (const auto& kept : {document, members[0]}) {
    ASSERT_TRUE(kept->Properties());
    ASSERT_EQ(kept->Properties()->custom.size(), 1u);
    EXPECT_EQ(kept->Properties()->custom[0].name, "c7");
  }
}

TEST_F(Server, WhatEscapesAReadReachesTheCallerAsTheErrorTypeWithAClearText) {
  TempTree tree({"p/asm.iam", "p/bad.ipt"});
  const std::string path = tree / "p/bad.ipt";
  using Thrower = std::function<void()>;
  // Each case pairs what the reader throws with the text the caller must get. Standard exceptions
  // are turned into a text with the path, and the library's own wording, such as
  // basic_string::_M_create, must not appear. An Error passes with its text unchanged.
  const std::vector<std::pair<Thrower, std::string>> cases{
      {[&] { throw NotACompoundFile(path); },
       "Not an Inventor document (not a compound file): " + path},
      {[] { throw std::bad_alloc(); }, "Not enough memory to read the document: " + path},
      {[] { throw std::length_error("basic_string::_M_create"); },
       "Damaged Inventor document (cannot be decoded): " + path},
      {[&] { throw Error(ErrorNumber::InvalidFileFormat, "Damaged compound file (x): " + path); },
       "Damaged compound file (x): " + path},
  };
  for (const auto& [raise, text] : cases) {
    const auto reader = [&](const std::string& p, PropertyStreams) -> InventorFacts {
      // Only bad.ipt throws. Any other path gives an assembly that references it, so one reader
      // serves both the direct open and the listing as a member.
      if (p == path) raise();
      InventorFacts facts = Facts("{ASM}");
      facts.storedPath = "C:\\p\\asm.iam";
      facts.references = {Ref("C:\\p\\bad.ipt", "{BAD}")};
      return facts;
    };
    InventorServer server(reader);
    try {
      server.Open(path);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << text << ": opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.Description(), text);
    }
    // As a member it is listed in error, and the listing goes on.
    const auto members = server.Open(tree / "p/asm.iam")->ReferencedDocuments();
    ASSERT_EQ(members.size(), 1u) << text;
    EXPECT_EQ(members[0]->HealthStatus(), HealthCode::InError) << text;
  }
}

TEST_F(Server, ErrorTextsAreUtf8WhateverBytesTheFileNameHolds) {
  // A Latin-1 name on disk: its byte 0xFC is no UTF-8, so the text shows U+FFFD for it.
  TempTree tree;
  tree.Add("Tr\xFCger.ipt", "no compound file");
  try {
    // The real reader is used here, since the error text has to come from the way it handles the
    // path.
    CreateApprenticeServer()->Open(tree / "Tr\xFCger.ipt");
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Not an Inventor document (not a compound file): " + tree.Root() +
                                   "/Tr\xEF\xBF\xBDger.ipt");
    // Sanitizing the text again changes nothing, which shows that it was valid UTF-8 already.
    EXPECT_EQ(SanitizeUtf8(e.Description()), e.Description());
  }
}

TEST_F(Server, ReferencesReadSideBySideGiveTheMembersOfReadingInTurn) {
  TempTree tree({"proj/asm.iam"});
  InventorFacts assembly = Facts("{ASM}");
  assembly.storedPath = "C:\\proj\\asm.iam";
  std::map<std::string, InventorFacts> facts;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "p" + std::to_string(i) + ".ipt";
    tree.Add("proj/" + name);
    assembly.references.push_back(Ref("C:\\proj\\" + name, "{" + name + "}"));
    // No facts for p3, p8, p13, p18 and p23, so the reader refuses these five although their files
    // exist. Both p7 and p9 have facts, which lets the test choose whether they fail.
    if (i % 5 != 3) facts[tree / ("proj/" + name)] = Facts("{" + name + "}");  // others: InError
  }
  // Never added to the tree, so the last member, index 24, is a missing file.
  assembly.references.push_back(Ref("C:\\proj\\missing.ipt", "{M}"));
  facts[tree / "proj/asm.iam"] = assembly;
  // Read only from the map, so the threads share nothing that changes; later files finish first.
  auto reader = [&facts](const std::string& path) {
    // The last six characters are enough to tell the files apart: p3.ipt stays whole and p13.ipt
    // gives 13.ipt.
    const std::string tail = path.substr(path.size() - 6);
    // The delay depends only on a hash of the name and lies between 200 and 6000 microseconds, so
    // files read side by side may finish in an order other than the stored one.
    std::this_thread::sleep_for(std::chrono::microseconds(
        200 * (30 - static_cast<int>(std::hash<std::string>()(tail) % 30))));
    if (path.ends_with("p7.ipt") || path.ends_with("p9.ipt")) {
      // Deliberately not an Error: it checks that a foreign exception in a reading thread ends as
      // a member in error instead of escaping from the thread.
      throw std::runtime_error("out of memory at " + tail);
    }
    auto found = facts.find(path);
    if (found == facts.end()) throw Error(ErrorNumber::InvalidFileFormat, "not a document");
    return found->second;
  };
  auto members = [&](std::size_t threads, bool failing) {
    InventorServer server([&](const std::string& path, PropertyStreams) {
      // When nothing is to fail, these two are answered straight from the map and skip the throw
      // in the reader. All other files take the same way in both variants.
      if (!failing && (path.ends_with("p7.ipt") || path.ends_with("p9.ipt"))) {
        return facts.at(path);
      }
      return reader(path);
    });
    // Set before the open, so that the reading of the members uses this many threads.
    server.SetReadThreads(threads);
    std::vector<std::vector<std::string>> rows;
    for (const auto& member : server.Open(tree / "proj/asm.iam")->ReferencedDocuments()) {
      File record;
      // Fills a record directly, without a Files, because only the fields are compared.
      ReadDocumentRecord(*member, record);
      rows.push_back(Fields(record));
    }
    return rows;
  };
  // Reading in turn with one thread is the yardstick; every other thread count must give equal
  // rows in equal order.
  const auto inTurn = members(1, false);
  ASSERT_EQ(inTurn.size(), 25u);
  // Index 3 is p3, one of the refused files (3 % 5 is 3); index 24 is the missing one after the 24
  // parts.
  EXPECT_EQ(inTurn[3][4], "InErrorHealth");
  EXPECT_EQ(inTurn[24][4], "DeletedHealth");
  // With 64 there are more threads than the 25 members, which must neither lose nor repeat one.
  for (std::size_t threads : {2, 8, 64}) EXPECT_EQ(members(threads, false), inTurn) << threads;
  // What escapes a read is the error type at the reader's edge: those members are in error too.
  const auto failingInTurn = members(1, true);
  EXPECT_EQ(failingInTurn[7][4], "InErrorHealth");
  EXPECT_EQ(failingInTurn[9][4], "InErrorHealth");
  for (std::size_t threads : {2, 8}) {
    EXPECT_EQ(members(threads, true), failingInTurn) << threads;
  }
}

TEST_F(Server, StartFolderIsTheUsersHome) {
  InventorServer server(
      [](const std::string&, PropertyStreams) -> InventorFacts { throw Error(1, "unused"); });
  const char* saved = std::getenv("HOME");
  // Copied before HOME is changed, because setenv may invalidate the text getenv returned.
  // Afterwards the old pointer only tells whether there was a value.
  const std::string home = saved ? saved : "";
  ::setenv("HOME", "/home/somebody", 1);
  EXPECT_EQ(server.StartFolder().FolderPath(), "/home/somebody");
  ::unsetenv("HOME");
  // Without HOME there must still be some folder; which one depends on the machine, so only
  // emptiness is checked.
  EXPECT_FALSE(server.StartFolder().FolderPath().empty());
  // Puts the old value back for later tests in the same process. If HOME was not set before, it
  // stays unset.
  if (saved) ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace vellum
