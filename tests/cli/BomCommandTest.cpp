// vellum-report bom and open --quantities, run as a program: a sample's parts counted through
// its sub-assemblies, the columns in every format, and the options' usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ProgramRun.h"
#include "TempTree.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using Strings = std::vector<std::string>;

// The path comes from a build-time macro and may name nothing on this machine, so the tests that
// read it check fs::exists first and skip. OptionsWhereTheyBelong needs no sample and still runs
// then.
const fs::path Robot = fs::path(VELLUM_SAMPLES_DIR) / "robotux/Assembly12.iam";

class BomCommand : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a scratch folder is never shared between two
  // tests.
  ProgramRun Run(const Strings& args) { return test::RunVellumReport(args, scratch_.Root()); }
  test::TempTree scratch_;
};

// Splits at "\n" and drops one trailing "\r", so output with either line ending compares alike.
// "a\r\n\r\nb" gives "a", "", "b"; a final newline adds no empty line. Empty text gives no lines,
// so callers index with at(), which throws and fails the test, or check the size first.
Strings Lines(const std::string& text) {
  Strings lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Six wheels of two parts each, four sets of three axle holders, four motor mounts of four
// parts: the sample table's quantities multiplied down.
TEST_F(BomCommand, PartsOfTheRobotCountedThroughItsSubAssemblies) {
  if (!fs::exists(Robot)) GTEST_SKIP() << "no sample at " << Robot;
  const ProgramRun run = Run({"bom", Robot.string(), "--parts-only", "--format", "json", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  Strings rows;
  for (const std::string& line : Lines(run.out)) {
    // The json format is one object per line, so a line is parsed by itself. Item is read as a
    // string and Quantity as a number; get throws if either has the other type.
    const auto row = nlohmann::json::parse(line);
    rows.push_back(row["Item"].get<std::string>() + " " +
                   std::to_string(row["Quantity"].get<int>()) + " " +
                   row["Filename"].get<std::string>());
  }
  // The order counts too: the item numbers run 1 to 13 over file names sorted without regard to
  // case, so "sprocket" comes before "TETRIX".
  EXPECT_EQ(rows,
            (Strings{"1 6 4in Tread.ipt", "2 6 4in Wheel Intergreated Hub 8mm Rev2.ipt",
                     "3 4 am-2964NeveRest.ipt", "4 12 axle holder.ipt", "5 6 axle_d-shaft_2012.ipt",
                     "6 6 bronze_bushing_2012.ipt", "7 2 inside wheel strut.ipt",
                     "8 6 sprocket_25_24t_tetrix_2012.ipt", "9 8 TETRIX_739097_2012.ipt",
                     "10 4 TETRIX_739376X108128_2013.ipt", "11 4 TETRIX_739376X108129_2013.ipt",
                     "12 2 x base piece.ipt", "13 2 y base piece.ipt"}));
}

TEST_F(BomCommand, ColumnsOfEachListing) {
  if (!fs::exists(Robot)) GTEST_SKIP() << "no sample at " << Robot;
  const std::string nine =
      "Browsername,Filename,Path,Dirty,HealthStatus,Compacted,VersionCreated,VersionLastSaved,"
      "InternalName";
  // bom puts Item and Quantity before the nine common columns, while open puts Quantity after
  // them. Properties asked for with -p come last in both.
  const struct {
    Strings args;
    std::string header;
    std::string firstFields;  // of the first row, up to the nine
  } cases[] = {
      {{"bom", Robot.string()}, "Item,Quantity," + nine, "1,2,x base piece.ipt"},
      {{"bom", Robot.string(), "--levels", "all", "-p", "Part Number"},
       "Item,Quantity," + nine + ",Part Number",
       "1,2,x base piece.ipt"},
      {{"open", Robot.string(), "--quantities", "-p", "Part Number"},
       nine + ",Quantity,Part Number",
       "x base piece.ipt"},
  };
  for (const auto& c : cases) {
    Strings args = c.args;
    args.insert(args.end(), {"--format", "csv", "-q"});
    const ProgramRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Strings lines = Lines(run.out);
    // Stops the test here if there is no data row, because lines[1] below is not bounds-checked.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.header);
    // Only the leading fields are compared, since later ones such as Path depend on where the
    // samples lie. In "1,2,x base piece.ipt" the item is 1, the quantity 2 and the rest is the
    // Browsername.
    EXPECT_EQ(lines[1].substr(0, c.firstFields.size()), c.firstFields);
  }
  // vlm: the same columns in the same order, without a header.
  const ProgramRun vlm = Run({"bom", Robot.string(), "--levels", "2", "-q"});
  ASSERT_EQ(vlm.status, 0) << vlm.err;
  // With no header, index 3 is the fourth row. Item 3.1 is a first child of item 3, which shows
  // that --levels 2 went one level down. The 33 characters end just before the rest of the file
  // name.
  EXPECT_EQ(Lines(vlm.out).at(3).substr(0, 33), "3.1|1|4in Wheel Intergreated Hub ");
  // open --quantities: the count after the nine.
  const ProgramRun open = Run({"open", Robot.string(), "--quantities", "-q"});
  const std::string sets = Lines(open.out).at(5);
  EXPECT_EQ(sets.substr(0, 24), "set of axle holders.iam|");
  // Without -p the quantity is the last column, so the text from the last "|" is the count alone.
  // These 4 sets of three holders make the 12 in the parts list above.
  EXPECT_EQ(sets.substr(sets.rfind('|')), "|4");
}

// The tests never create a.iam, yet the message expected is about the option, so a wrong option
// has to be reported before the document is looked for.
TEST_F(BomCommand, OptionsWhereTheyBelong) {
  const struct {
    Strings args;
    std::string message;
  } cases[] = {
      {{"search", "/tmp", "--quantities"}, "--quantities is an option of open"},
      {{"open", "a.iam", "--parts-only"}, "--parts-only is an option of bom"},
      {{"open", "a.iam", "--merge", "Part Number"}, "--merge is an option of bom"},
      {{"open", "a.iam", "--levels", "2"}, "--levels is an option of where-used and bom"},
      {{"bom", "a.iam", "--levels", "0"}, "--levels needs a number of levels or all"},
      {{"bom", "a.iam", "--top"}, "--top is an option of where-used"},
      {{"bom", "a.iam", "--parts-only", "--levels", "all"},
       "--parts-only counts through every level; --levels is for the structured list"},
      {{"bom", "a.iam", "-p", "Item"},
       "the property \"Item\" is named like a column of the listing; give it as custom:Item"},
      {{"open", "a.iam", "--quantities", "-p", "Quantity"},
       "the property \"Quantity\" is named like a column of the listing; give it as "
       "custom:Quantity"},
      {{"bom"}, "no assembly given"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Run(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    // Only the first line of the error output is compared, so further lines of help may follow it.
    EXPECT_EQ(Lines(run.err).at(0), "vellum-report: " + c.message);
  }
}

TEST_F(BomCommand, APartIsNoAssemblyToList) {
  const fs::path part = fs::path(VELLUM_SAMPLES_DIR) / "robotux/axle holder.ipt";
  if (!fs::exists(part)) GTEST_SKIP() << "no sample at " << part;
  // The part exists and can be read, so the refusal is about its kind. The -o file is named to
  // show that a refused run leaves no report behind.
  const ProgramRun run = Run({"bom", part.string(), "-o", scratch_ / "b.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("not an assembly"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(scratch_ / "b.csv"));
}

}  // namespace
}  // namespace vellum
