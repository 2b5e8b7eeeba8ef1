// Turning documents into records: reading order, all-or-nothing records, members, names, paths.
#include <gtest/gtest.h>

#include "Fakes.h"
#include "core/Error.h"
#include "inventor/ApprenticeServer.h"
#include "listing/Extraction.h"
#include "records/Files.h"

namespace vellum {
namespace {

using test::FakeDocument;
using test::FakeServer;
using test::Named;

// Records are numbered from 1, so the loop runs up to and including Count(); an empty Files gives
// an empty vector.
std::vector<std::string> NamesIn(const Files& files) {
  std::vector<std::string> names;
  for (std::size_t i = 1; i <= files.Count(); ++i) names.emplace_back(files.Item(i)->Name());
  return names;
}

// Each test gets a fresh fixture, so files starts without records and listing has nothing opened
// and no last record.
class Extraction : public ::testing::Test {
 protected:
  Files files;
  ReferencedListing listing;
};

TEST_F(Extraction, ReadsTheNineFactsInOrderAndAddsTheRecordLast) {
  std::vector<std::string> log;
  FakeDocument document;
  document.log = &log;
  document.dirty = true;
  document.compacted = true;
  document.fullFileName = "/home/ann/Parts/bolt.ipt";
  std::shared_ptr<File> filling;
  const File* added = AddDocumentRecord(files, document, {}, &filling);

  // There are nine reads for nine fields. FullFileName is read twice, since the file name and the
  // folder are separate fields. The order matters to the failure tests below, which stop the
  // filling at a named step.
  EXPECT_EQ(log, (std::vector<std::string>{"BrowserName", "FullFileName", "FullFileName", "Dirty",
                                           "HealthStatus", "Compacted", "CreatingVersion",
                                           "LastSavingVersion", "InternalName"}));
  ASSERT_EQ(files.Count(), 1u);
  const auto record = files.Item(1);
  // The returned pointer is the record held in files itself, while filling is a separate object
  // with equal fields.
  EXPECT_EQ(record, added);
  ASSERT_TRUE(filling);  // a copy of its own of the record added
  // The order is that of Field(k): 0 is the browser name, 1 the file name, 2 the folder with its
  // trailing slash, 3 and 5 the two flags as the words True or False, 8 the internal name.
  const std::vector<std::string> fields{"Bolt",
                                        "bolt.ipt",
                                        "/home/ann/Parts/",
                                        "True",
                                        "UpToDateHealth",
                                        "True",
                                        "2016 (Build 200138000, 138)",
                                        "2024 (Build 280110000, 110)",
                                        "{929990CB-4C5B-202B-1A2C-01B00545830A}"};
  for (int k = 0; k < File::FieldCount; ++k) {
    EXPECT_EQ(record->Field(k), fields[k]) << k;
    EXPECT_EQ(filling->Field(k), fields[k]) << k;
  }

  document.dirty = false;
  document.compacted = false;
  // Called without a property choice or a place for the record being filled, it still appends: the
  // second record becomes item 2 and the first one stays.
  AddDocumentRecord(files, document);
  EXPECT_EQ(files.Item(2)->Dirty(), "False");
  EXPECT_EQ(files.Item(2)->Compacted(), "False");
}

TEST_F(Extraction, AFailureAtAnyStepAddsNothingAndPassesTheError) {
  for (const std::string step :
       {"BrowserName", "FullFileName", "Dirty", "HealthStatus", "Compacted", "CreatingVersion",
        "LastSavingVersion", "InternalName"}) {
    // Each round starts from no records, so a count of 0 speaks for this step alone.
    files.Clear();
    FakeDocument document;
    document.failAt = step;
    std::shared_ptr<File> filling;
    // The pointer has to be handed out before the first read, because it is set even when
    // BrowserName, the very first step, throws.
    EXPECT_THROW(AddDocumentRecord(files, document, {}, &filling), Error) << step;
    EXPECT_EQ(files.Count(), 0u) << step;
    EXPECT_TRUE(filling) << step;  // the record being filled, never added
  }
}

TEST_F(Extraction, FileNamesThatAreNotUtf8BecomeValidTexts) {
  FakeDocument document;
  document.fullFileName = "/parts/\xE9t\xE9/bo\xFFlt.ipt";  // Latin-1 bytes
  AddDocumentRecord(files, document);
  const auto record = files.Item(1);
  // One replacement character (EF BF BD) stands for each bad byte, and the valid letters around it
  // stay: E9 t E9 becomes U+FFFD, t, U+FFFD.
  EXPECT_EQ(record->Name(), "bo\xEF\xBF\xBDlt.ipt");
  EXPECT_EQ(record->Path(), "/parts/\xEF\xBF\xBDt\xEF\xBF\xBD/");
}

TEST_F(Extraction, ListsEveryMemberInOrderSkippingEmptyOnesAndNeverTheDocumentItself) {
  auto server = std::make_shared<FakeServer>();
  auto assembly = Named("/work/Gimbal.iam");
  auto servo = Named("/work/servo.ipt");
  // Two empty entries and a repeated servo: five references give three records.
  assembly->references = {Named("/work/horn.ipt"), nullptr, servo, servo, nullptr};
  server->documents["/work/Gimbal.iam"] = assembly;

  ListReferencedDocuments(server.get(), "/work/Gimbal.iam", files, listing);
  // Only the assembly goes through the server's Open; its members come from the opened document.
  EXPECT_EQ(server->opened, std::vector<std::string>{"/work/Gimbal.iam"});
  EXPECT_EQ(listing.opened, assembly);
  ASSERT_TRUE(listing.lastRecord);
  EXPECT_EQ(listing.lastRecord->FullName(), files.Item(3)->FullName());
  // The same document yielded twice gives two records.
  EXPECT_EQ(NamesIn(files), (std::vector<std::string>{"horn.ipt", "servo.ipt", "servo.ipt"}));
}

TEST_F(Extraction, AnOpenWithoutReferencesListsNothing) {
  auto server = std::make_shared<FakeServer>();
  server->documents["/work/empty.iam"] = Named("/work/empty.iam");
  ListReferencedDocuments(server.get(), "/work/empty.iam", files, listing);
  EXPECT_EQ(files.Count(), 0u);
  EXPECT_FALSE(listing.lastRecord);
}

TEST_F(Extraction, AFailingMemberEndsTheListingAndKeepsTheRecordsBeforeIt) {
  auto server = std::make_shared<FakeServer>();
  auto assembly = Named("/work/a.iam");
  auto broken = Named("/work/broken.ipt");
  // InternalName is the last of the reads, so the member fails with its other facts already filled
  // in and must still leave no record. The member three.ipt, after it, is not reached.
  broken->failAt = "InternalName";
  assembly->references = {Named("/work/one.ipt"), broken, Named("/work/three.ipt")};
  server->documents["/work/a.iam"] = assembly;

  EXPECT_THROW(ListReferencedDocuments(server.get(), "/work/a.iam", files, listing), Error);
  EXPECT_EQ(NamesIn(files), std::vector<std::string>{"one.ipt"});
  EXPECT_EQ(listing.opened, assembly);  // opened, though its listing ended
}

TEST_F(Extraction, OpenErrorsReachTheCaller) {
  // A try block is used instead of EXPECT_THROW because the number and the text of the error are
  // checked too; the text has to name the path that was asked for.
  try {
    ListReferencedDocuments(nullptr, "/work/a.iam", files, listing);
    FAIL() << "no server must raise";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::NoConnection);
    EXPECT_NE(e.Description().find("/work/a.iam"), std::string::npos) << e.Description();
  }
  // A server without documents has nothing to give for the path, so its Open throws, and
  // listing.opened stays empty after both failures.
  FakeServer server;
  EXPECT_THROW(ListReferencedDocuments(&server, "/work/missing.iam", files, listing), Error);
  EXPECT_EQ(files.Count(), 0u);
  EXPECT_FALSE(listing.opened);
}

}  // namespace
}  // namespace vellum
