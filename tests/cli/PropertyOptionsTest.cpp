// vellum-report's property columns: the samples' values read back from CSV, JSON and .xls by
// Python against properties.tsv, values that break .vlm lines, a damaged set named on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ProgramRun.h"
#include "TempTree.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::TempTree;

// Compares the three reports of the samples with properties.tsv, column by column; prints the
// counts compared, or raises on the first difference.
constexpr const char* CompareWithTable = R"(
import csv, json, os, re, sys, xlrd
samples, csv_path, json_path, xls_path = sys.argv[1:5]
names = sys.argv[5:]
predefined = {"Part Number", "Description", "Material", "Mass", "Creation Date"}

def unescape(s):
    return re.sub(r'\\(u[0-9A-Fa-f]{4}|.)', lambda m: chr(int(m.group(1)[1:], 16)) if len(m.group(1)) == 5
                  else {'t': '\t', 'n': '\n', 'r': '\r'}.get(m.group(1), m.group(1)), s)

table = {}
with open(os.path.join(samples, 'properties.tsv'), encoding='utf-8', newline='') as f:
    for line in f.read().split('\n')[1:]:
        if line:
            path, prop, value, kind, vt = line.split('\t')
            table.setdefault(path, []).append((prop, unescape(value), kind, vt))

def expected(path, name):
    custom = name not in predefined
    bare = name[len('custom:'):] if name.startswith('custom:') else name
    for prop, value, kind, vt in table.get(path, []):
        if prop == bare and (kind == 'custom') == custom:
            return value, vt
    return None

def relative(folder, name):
    return os.path.relpath(os.path.join(folder, name), samples)

values = 0
with open(csv_path, newline='', encoding='utf-8') as f:
    reader = csv.DictReader(f)
    assert reader.fieldnames[9:] == names, reader.fieldnames
    rows = list(reader)
for row in rows:
    path = relative(row['Path'], row['Filename'])
    for name in names:
        e = expected(path, name)
        assert row[name] == (e[0] if e else ''), (path, name, row[name], e)
        values += e is not None

with open(json_path, encoding='utf-8') as f:
    objects = [json.loads(line) for line in f]
for o in objects:
    path = relative(o['Path'], o['Filename'])
    for name in names:
        e = expected(path, name)
        if e is None:
            assert name not in o, (path, name)
        elif e[1] in ('VT_R8', 'VT_I4'):
            assert type(o[name]) in (int, float) and o[name] == float(e[0]), (path, name, o[name], e)
        else:
            assert o[name] == e[0], (path, name, o[name], e)

book = xlrd.open_workbook(xls_path)
sheet = book.sheet_by_index(1)
header = sheet.row_values(0)
assert header[9:] == names, header
for r in range(1, sheet.nrows):
    path = relative(sheet.cell_value(r, 2), sheet.cell_value(r, 1))
    for k, name in enumerate(names):
        e = expected(path, name)
        cell = sheet.cell(r, 9 + k) if 9 + k < sheet.row_len(r) else None
        if e is None:
            assert cell is None or cell.ctype == xlrd.XL_CELL_EMPTY, (path, name, cell)
        elif e[1] in ('VT_R8', 'VT_I4'):
            assert cell.ctype == xlrd.XL_CELL_NUMBER and cell.value == float(e[0]), (path, name, cell, e)
        elif e[1] == 'VT_FILETIME':
            shown = xlrd.xldate_as_datetime(cell.value, 0).strftime('%Y-%m-%dT%H:%M:%SZ')
            assert cell.ctype == xlrd.XL_CELL_DATE and shown == e[0], (path, name, cell, e)
        else:
            assert cell.ctype == xlrd.XL_CELL_TEXT and cell.value == e[0], (path, name, cell, e)
print(len(rows), len(objects), sheet.nrows - 1, values)
)";

// Reports written with -o go to scratch_ as well, so a search over tree_ does not meet its own
// results. The tests after the first build their documents in tree_ and need no samples.
class PropertyOptions : public ::testing::Test {
 protected:
  ProgramRun Run(const std::vector<std::string>& args) {
    return test::RunVellumReport(args, scratch_.Root());
  }
  TempTree tree_, scratch_;
};

TEST_F(PropertyOptions, SevenPropertiesOfTheSamplesReadBackAsTheTableHasThem) {
  const fs::path samples = VELLUM_SAMPLES_DIR;
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no samples at " << samples;
  // The list has a space after its first comma, which must not become part of the name
  // Description. The prefix in custom:Title asks for the user-defined property and stays in the
  // column heading; Uncertainty is user-defined too but is asked for without it.
  const std::vector<std::string> choice = {
      "--properties", "Part Number, Description,Material,Mass,Creation Date",
      "-p",           "custom:Title",
      "-p",           "Uncertainty"};
  std::vector<std::string> files;
  // No --format is passed, so the ending of the output file has to select the format. The order
  // matters: the script takes the CSV, JSON and workbook paths by position.
  for (const std::string ending : {"csv", "json", "xls"}) {
    files.push_back(scratch_ / ("r." + ending));
    std::vector<std::string> args = {"search", samples.string(), "-q", "-o", files.back()};
    args.insert(args.end(), choice.begin(), choice.end());
    const ProgramRun run = Run(args);
    // The one sample that is no compound file makes it 1.
    EXPECT_EQ(run.status, 1) << run.err;
    // Status 1 is expected here anyway, so a complaint about a property would go unnoticed without
    // this check.
    EXPECT_EQ(run.err.find("property"), std::string::npos) << run.err;
  }
  // The script reads the samples folder, then the three reports, then the column names. The names
  // must stand in the order of choice, because the script compares them with the headings from the
  // tenth column on.
  std::vector<std::string> args = {samples.string()};
  args.insert(args.end(), files.begin(), files.end());
  for (const std::string name : {"Part Number", "Description", "Material", "Mass", "Creation Date",
                                 "custom:Title", "Uncertainty"}) {
    args.push_back(name);
  }
  const ProgramRun python = test::RunPython(CompareWithTable, args, scratch_.Root());
  // A difference raises in Python, which ends it with a status other than 0 and puts the path, the
  // column and both values on stderr.
  ASSERT_EQ(python.status, 0) << python.err;
  // 397 part files in each report, and the values they have of the seven.
  EXPECT_EQ(python.out, "397 397 397 1293\n");
}

// The given property sets are added to the streams of a default document, and the result is saved
// as a part.
std::string PartWith(const std::vector<test::StreamData>& propertySets) {
  std::vector<test::StreamData> streams = test::DocumentStreams({});
  streams.insert(streams.end(), propertySets.begin(), propertySets.end());
  return test::WriteCompoundFile(streams, test::PartClsid);
}

TEST_F(PropertyOptions, VlmBlanksBarsAndLineBreaksTheOtherFormatsKeepThem) {
  // The repeated text has 17 characters, so the loop stops at 883 x 17 = 15011. That is long, yet
  // below the 32,767 characters of a workbook cell, so the workbook must keep it whole.
  std::string notes;
  while (notes.size() < 15000) notes += "line | of notes\r\n";
  tree_.Add("p.ipt", "");
  // Property 29 of the first set is the one read as Description. In the user-defined set, property
  // 0 is the dictionary that gives property 2 its name, Notes.
  test::WriteAll(
      tree_ / "p.ipt",
      PartWith(
          {{test::DesignTracking, test::PropertySetWith({{29, test::TextValue("a|b\r\nc")}})},
           {test::UserDefined, test::PropertySetWith({{0, test::DictionaryValue({{2, "Notes"}})},
                                                      {2, test::TextValue(notes)}})}}));
  // The part has no Mass; asking for it shows how each format reports a value that is absent.
  const std::vector<std::string> search = {"search", tree_.Root(), "-q", "-p",  "Description",
                                           "-p",     "Notes",      "-p", "Mass"};
  // The row without property columns is the base for the expected one, so this test does not
  // depend on what the fixed columns hold.
  const ProgramRun plain = Run({"search", tree_.Root(), "-q"});
  const ProgramRun vlm = Run(search);
  ASSERT_EQ(vlm.status, 0) << vlm.err;
  std::string blanked = notes;
  // Each character becomes one blank and none are merged, so CR LF gives two: "a|b\r\nc" turns
  // into "a b  c".
  for (char& c : blanked) c = c == '|' || c == '\r' || c == '\n' ? ' ' : c;
  ASSERT_TRUE(plain.out.ends_with("\r\n"));
  // The line end is cut from the plain row, the three columns are added and the line end is put
  // back. Nothing stands between the last bar and the line end, as Mass is empty.
  EXPECT_EQ(vlm.out, plain.out.substr(0, plain.out.size() - 2) + "|a b  c|" + blanked + "|\r\n");

  std::vector<std::string> json = search;
  json.insert(json.end(), {"--format", "json"});
  const ProgramRun jsonRun = Run(json);
  ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
  // With one document the whole output is a single JSON object.
  const auto object = nlohmann::json::parse(jsonRun.out);
  EXPECT_EQ(object["Description"], "a|b\r\nc");
  EXPECT_EQ(object["Notes"], notes);
  // An absent value is left out of the object, neither null nor an empty string.
  EXPECT_FALSE(object.contains("Mass"));

  const std::string xls = scratch_ / "r.xls";
  std::vector<std::string> workbook = search;
  workbook.insert(workbook.end(), {"-o", xls});
  ASSERT_EQ(Run(workbook).status, 0);
  // The columns counted from 0 are 9 to 11, after the nine fixed ones, and row 0 holds the
  // headings. The long text is passed as an argument and compared in Python, so its line breaks do
  // not have to survive printing.
  const ProgramRun read = test::RunPython(
      "import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(1)\n"
      "print(s.cell_value(1, 9) == 'a|b\\r\\nc', s.cell_value(1, 10) == sys.argv[2], "
      "s.cell_type(1, 11))\n",
      {xls, notes}, scratch_.Root());
  EXPECT_EQ(read.out, "True True 0\n") << read.err;  // 0: an empty cell
}

// A folder named to clear the screen and split lines: the report keeps one line per row, the
// terminal gets the name escaped.
TEST_F(PropertyOptions, ControlCharactersAreBlankedInVlmAndEscapedInMessages) {
  // The name holds an escape character, a line feed and U+0085, which takes two bytes in UTF-8 but
  // must become one blank.
  const std::string folder = "dir\x1b[2J\n\xC2\x85";
  tree_.Add(folder + "/p.ipt", "");
  // The length 10 is given because the text contains a null character, at which a plain C string
  // would end. The tab, 0x7F, 0x85, the bar and the null each become one blank, giving "t u  v w
  // x".
  test::WriteAll(
      tree_ / folder + "/p.ipt",
      PartWith({{test::DesignTracking,
                 test::PropertySetWith(
                     {{29, test::TextValue(std::string("t\tu\x7f\x85v|w\0x", 10), false)}})}}));
  // An unreadable file in the same folder brings the folder's name into a message on stderr.
  tree_.Add(folder + "/bad.ipt", "not a compound file");
  // The fixture writes each byte as one UTF-16 unit: "\x85" is U+0085 in the value.

  const ProgramRun run = Run({"search", tree_.Root(), "-q", "-p", "Description"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("|" + tree_.Root() + "/dir [2J  /|"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("|t u  v w x\r\n")) << run.out;
  // The length 3 makes the null character part of the set searched for.
  EXPECT_EQ(run.out.find_first_of(std::string("\x1b\t\0", 3)), std::string::npos);
  // The first line feed must also be the last character, so no row was split.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";

  EXPECT_NE(run.err.find(tree_.Root() + "/dir\\x1b[2J\\n\\u0085/bad.ipt"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST_F(PropertyOptions, AValueTooLongForAWorkbookCellIsCutAndNamedOnce) {
  // Two texts of 40,000 characters are over the limit of 32,767. The first one cut is named and
  // the second only counted, hence "1 more text" in the message.
  for (const char* name : {"p.ipt", "q.ipt"}) {
    tree_.Add(name, "");
    test::WriteAll(
        tree_ / name,
        PartWith({{test::UserDefined,
                   test::PropertySetWith({{0, test::DictionaryValue({{2, "Notes"}})},
                                          {2, test::TextValue(std::string(40000, 'n'))}})}}));
  }
  const std::string xls = scratch_ / "r.xls";
  const ProgramRun run = Run({"search", tree_.Root(), "-q", "-p", "Notes", "-o", xls});
  // Cutting a text is reported but does not change the status, and the workbook is written.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(xls));
  // Folders list in no set order: either part may be the first.
  const std::string said = "vellum-report: the text of the column \"Notes\" of \"" + tree_.Root();
  // The start and the end of the message are compared, which leaves open whether p.ipt or q.ipt
  // stands between them.
  EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
  EXPECT_TRUE(run.err.ends_with(
      ".ipt\" is longer than an Excel 97-2003 cell holds (32,767 characters) and was cut there; "
      "1 more text was cut too.\n"))
      << run.err;
}

TEST_F(PropertyOptions, ADamagedSetIsNamedOnceAndTheFactsAreListed) {
  std::string damaged = test::PropertySetWith({{5, test::TextValue("P-1")}});
  // The four bytes at offset 52 are overwritten after the set is built, so the rest of it stays
  // well formed.
  test::PutU32(damaged, 52, 5000);  // more properties than the set holds
  tree_.Add("bad.ipt", "");
  test::WriteAll(tree_ / "bad.ipt", PartWith({{test::DesignTracking, damaged}}));
  const ProgramRun plain = Run({"search", tree_.Root(), "-q"});
  // Two columns are asked for, yet the damage must be reported once.
  const ProgramRun run = Run({"search", tree_.Root(), "-q", "-p", "Part Number", "-p", "Mass"});
  EXPECT_EQ(run.status, 0);
  // Without property columns the same file gives no message.
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(run.err, "vellum-report: damaged property set (number of properties): " +
                         tree_ / "bad.ipt" + "\n");
  // The fixed columns are those of the plain run, followed by two empty ones, so even the Part
  // Number that was written is not shown.
  EXPECT_EQ(run.out, plain.out.substr(0, plain.out.size() - 2) + "||\r\n");
}

}  // namespace
}  // namespace vellum
