// vellum-report's output and conventions: formats read back by Python, format choice, usage
// errors, the man page in step with --help.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ProgramRun.h"
#include "TempTree.h"
#include "core/Text.h"

namespace vellum {
namespace {

namespace fx = test;
using test::ProgramRun;
using test::TempTree;

std::string Part() { return fx::WriteCompoundFile(fx::DocumentStreams({}), fx::PartClsid); }

// An assembly with a single reference. The tests pass a path that does not exist, so check finds
// exactly one missing file in it.
std::string AssemblyWithAMissingReference(const std::string& storedReference) {
  fx::DocumentLayout layout;
  layout.storedPath = "C:\\P\\asm.iam";
  fx::EntryLayout entry;
  entry.path = storedReference;
  layout.entries = {entry};
  return fx::WriteCompoundFile(fx::DocumentStreams(layout), fx::AssemblyClsid);
}

// Reads a CSV and a JSON Lines file strictly as UTF-8, checks they hold the same rows and prints
// them as one JSON array.
constexpr const char* ReadBack = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.DictReader(f))
with open(sys.argv[2], encoding='utf-8') as f:
    objects = [json.loads(line) for line in f]
assert rows == objects, (rows, objects)
print(json.dumps(objects))
)";

class Output : public ::testing::Test {
 protected:
  ProgramRun Run(const std::vector<std::string>& args) {
    return test::RunVellumReport(args, scratch_.Root());
  }
  // Creates the file, with any folders in its relative path, and then fills it with the bytes,
  // which may be binary.
  void Put(const std::string& relative, const std::string& bytes) {
    tree_.Add(relative, "");
    test::WriteAll(tree_ / relative, bytes);
  }
  // The rows of both files as Python read them; fails the test when they differ.
  nlohmann::json ReadBackRows(const std::string& csv, const std::string& json) {
    const ProgramRun python = test::RunPython(ReadBack, {csv, json}, scratch_.Root());
    EXPECT_EQ(python.status, 0) << python.err;
    // After a failed script there may be no JSON to parse, and parse would throw. The empty array
    // lets the caller go on to its own comparisons, with the failure already recorded.
    return python.status == 0 ? nlohmann::json::parse(python.out) : nlohmann::json::array();
  }

  TempTree tree_;
  TempTree scratch_;
};

TEST_F(Output, CsvAndJsonCarryAnyFolderNameToPython) {
  // Each name strains one part of a format: the comma, quotes and line breaks need CSV quoting,
  // the pipe is the vlm separator, and the last holds bytes that are not UTF-8.
  const std::vector<std::string> folders = {"a,b",       "say \"hi\"",    "line\nbreak", "cr\rlf",
                                            "pipe|name", "Ελληνικά 名前", "bad\xff\xfe"};
  std::set<std::string> expectedFiles, expectedDocuments;
  for (const std::string& folder : folders) {
    Put(folder + "/p.ipt", Part());
    Put(folder + "/asm.iam", AssemblyWithAMissingReference("C:\\Q\\gone, \"x\"|y.ipt"));
    // Bytes that are no UTF-8 become U+FFFD, the same in every report.
    expectedFiles.insert(SanitizeUtf8(tree_ / folder + "/p.ipt"));
    expectedFiles.insert(SanitizeUtf8(tree_ / folder + "/asm.iam"));
    expectedDocuments.insert(SanitizeUtf8(tree_ / folder + "/asm.iam"));
  }
  const std::string csv = scratch_ / "r.csv", json = scratch_ / "r.json";

  // The nine columns of a listing (a search lists only part files).
  ASSERT_EQ(Run({"search", tree_.Root(), "--format", "csv", "-o", csv}).status, 0);
  // The option is written with "=" here and as two arguments in the run before, so both spellings
  // are covered.
  ASSERT_EQ(Run({"search", tree_.Root(), "--format=json", "-o", json}).status, 0);
  std::set<std::string> files;
  for (const auto& row : ReadBackRows(csv, json)) {
    EXPECT_EQ(row.size(), 9u);
    // The two columns are joined without a separator, so this also requires Path to end with its
    // slash.
    files.insert(row["Path"].get<std::string>() + row["Filename"].get<std::string>());
  }
  std::set<std::string> parts;
  for (const std::string& f : expectedFiles) {
    if (f.ends_with(".ipt")) parts.insert(f);
  }
  EXPECT_EQ(files, parts);

  // The rows of a check.
  ASSERT_EQ(Run({"check", tree_.Root(), "-o", csv}).status, 3);
  // Status 3 is the expected result here and no failure to run: the check worked and found missing
  // references. The format comes from the file's ending this time.
  ASSERT_EQ(Run({"check", tree_.Root(), "-o", json}).status, 3);
  std::set<std::string> documents;
  for (const auto& row : ReadBackRows(csv, json)) {
    // The stored path holds a comma, quotes and a pipe, and must come back from both formats
    // unchanged.
    EXPECT_EQ(row["StoredPath"], "C:\\Q\\gone, \"x\"|y.ipt");
    EXPECT_EQ(row["Found"], "missing");
    documents.insert(row["Document"].get<std::string>());
  }
  EXPECT_EQ(documents, expectedDocuments);
}

// What a report file's first bytes say it is.
std::string KindOf(const std::string& bytes) {
  // The xls, csv and json kinds are known by their first bytes. vlm has no header to look for, so
  // it is tried last, by a pipe somewhere and a closing "\r\n"; tested earlier, it could claim a
  // CSV with a pipe in a name.
  if (bytes.rfind("\xD0\xCF\x11\xE0", 0) == 0) return "xls";
  if (bytes.rfind("Browsername,", 0) == 0) return "csv";
  if (bytes.rfind("{\"Browsername\":", 0) == 0) return "json";
  if (bytes.find('|') != std::string::npos && bytes.ends_with("\r\n")) return "vlm";
  return "?";
}

TEST_F(Output, TheFormatComesFromTheOptionElseFromTheFileName) {
  Put("p.ipt", Part());
  struct Case {
    std::vector<std::string> options;  // "@" stands for the report file
    std::string name;
    std::string kind;
  };
  // Endings are matched in any case, an unknown or absent one gives vlm, and --format wins over
  // the name whether it stands before or after -o.
  const std::vector<Case> cases = {
      {{"-o", "@"}, "r.XLS", "xls"},
      {{"-o", "@"}, "r.vlm", "vlm"},
      {{"-o", "@"}, "r.txt", "vlm"},
      {{"-o", "@"}, "noext", "vlm"},
      {{"-o", "@"}, "r.Csv", "csv"},
      {{"-o", "@"}, "r.jsonl", "json"},
      {{"-o", "@", "--format", "vlm"}, "r.xls", "vlm"},
      {{"--format=xls", "-o", "@"}, "r.vlm", "xls"},
      {{"--output=@"}, "r.xls", "xls"},
      {{"-o@"}, "r.json", "json"},
  };
  for (const Case& c : cases) {
    const std::string report = scratch_ / c.name;
    std::vector<std::string> args = {"search", "-q", tree_.Root()};
    for (std::string option : c.options) {
      // Works on a copy of the option, as the cases are const. Only the first "@" is replaced, so
      // "-o@" becomes "-o" with the path attached, while options without one pass unchanged.
      if (const auto at = option.find('@'); at != std::string::npos) option.replace(at, 1, report);
      args.push_back(option);
    }
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(KindOf(test::ReadAll(report)), c.kind) << c.name;
    // Names such as r.vlm and r.xls occur in more than one case. A report left over from an
    // earlier one could hide that a later run wrote nothing.
    std::filesystem::remove(report);
  }

  // "-o -" is standard output, as no -o is.
  const ProgramRun dash = Run({"search", "-q", tree_.Root(), "-o", "-"});
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(KindOf(dash.out), "vlm");
  // Both runs list the same unchanged folder, so their output must match byte for byte.
  EXPECT_EQ(dash.out, Run({"search", "-q", tree_.Root()}).out);
  EXPECT_EQ(KindOf(Run({"search", tree_.Root(), "--format", "csv", "-o", "-"}).out), "csv");
}

TEST_F(Output, UsageErrorsSayWhatIsWrongInOneStyle) {
  // The folder really exists, so the errors below come from the command line and not from a failed
  // search.
  const std::string folder = tree_.Root();
  // A lone argument to where-used is taken as the part, which is why the folder is reported
  // missing. Empty arguments count as not given. In "Mass,,Title" the middle name is empty, and in
  // " , " both are blank.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"open"}, "no document given"},
      {{"search"}, "no folder given"},
      {{"check"}, "no folder given"},
      {{"where-used", folder}, "no folder given"},
      {{"where-used", "", folder}, "no part given"},
      {{"where-used", folder + "/a.ipt", ""}, "no folder given"},
      {{"check", ""}, "no folder given"},
      {{"search", ""}, "no folder given"},
      {{"open", ""}, "no document given"},
      {{"search", folder, folder}, "too many arguments"},
      {{"search", folder, "--bogus"}, "unknown option \"--bogus\""},
      {{"search", folder, "-x"}, "unknown option \"-x\""},
      {{"search", folder, "--format"}, "--format needs FORMAT"},
      {{"search", folder, "-o"}, "-o needs FILE"},
      {{"search", folder, "--format", "pdf"}, "unknown format \"pdf\""},
      {{"search", folder, "--quiet=yes"}, "--quiet takes no value"},
      {{"search", folder, "--jobs", "0"}, "--jobs needs a number from 1 to 1024"},
      {{"search", folder, "--format", "xls"}, "an xls workbook needs -o FILE"},
      {{"search", folder, "--format=xls", "-o", "-"}, "an xls workbook needs -o FILE"},
      {{"check", folder, "-o", scratch_ / "r.xls"}, "check writes vlm, csv or json, not xls"},
      {{"search", folder, "-p"}, "-p needs NAME"},
      {{"search", folder, "-p", ""}, "-p needs a property name"},
      {{"search", folder, "--properties", "Mass,,Title"},
       "--properties needs property names separated by commas"},
      {{"search", folder, "--properties= , "},
       "--properties needs property names separated by commas"},
      {{"search", folder, "-p", "Mass", "--properties", "Title,Mass"},
       "the property \"Mass\" is given twice"},
      {{"open", folder, "-p", "Path"},
       "the property \"Path\" is named like a column of the listing; give it as custom:Path"},
      {{"check", folder, "-p", "Mass"}, "check lists no document properties"},
  };
  for (const auto& [args, message] : cases) {
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.status, 2) << message;
    // Only the first line is compared. If there is no line break, find returns npos and substr
    // gives the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "vellum-report: " + message);
    EXPECT_EQ(run.out, "");
  }
  // "--" ends the options, so a folder may start with "-".
  tree_.Add("-dash/");
  EXPECT_EQ(Run({"search", "-q", "--", tree_ / "-dash"}).status, 0);

  const ProgramRun version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vellum-report " VELLUM_VERSION "\n");
}

TEST_F(Output, QuietSilencesTheSummary) {
  Put("p.ipt", Part());
  const ProgramRun loud = Run({"search", tree_.Root()});
  // regex_match must cover the whole error output, so this also shows that no progress line is
  // written when it does not go to a terminal. A matching line ends in a time such as "0.03 s".
  EXPECT_TRUE(std::regex_match(loud.err, std::regex("vellum-report: 1 part file, 0 unreadable, "
                                                    "[0-9]+\\.[0-9][0-9] s\n")))
      << loud.err;
  for (const char* quiet : {"-q", "--quiet"}) {
    EXPECT_EQ(Run({"search", quiet, tree_.Root()}).err, "");
    EXPECT_EQ(Run({"check", quiet, tree_.Root()}).err, "");
  }
}

// The option names, commands and exit statuses a text mentions, roff escapes taken out.
std::set<std::string> Mentions(std::string text, const std::string& from, const std::string& to) {
  // The escapes go first, since the word pattern below knows only plain text: \fB\-\-output\fR
  // becomes --output.
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  const auto start = text.find(from);
  // A missing heading gives an empty set. Two empty sets are equal, so a caller that compares two
  // results needs another sign that something was found.
  if (start == std::string::npos) return {};
  const auto end = text.find(to, start + from.size());
  // Keeps the text from the heading up to the next end marker, or to the end of the text when
  // there is none. The search for the marker starts after the heading, so ".SH " does not match
  // the heading itself.
  text = text.substr(start, end == std::string::npos ? end : end - start);
  std::set<std::string> found;
  // A word needs a space, comma or the start before it and a space, comma or "=" after it. The
  // lookahead leaves that last character unread, so it can also begin the next match: " -o,
  // --output=FILE" gives -o and --output. A digit counts only when it stands alone, so 80 is no
  // exit status.
  const std::regex word(
      R"((^|[\s,])(--?[a-z][a-z-]*|open|search|check|where-used|audit|census|diff|[0-9])(?=[\s,=]))");
  for (std::sregex_iterator i(text.begin(), text.end(), word), end; i != end; ++i) {
    found.insert((*i)[2]);
  }
  return found;
}

TEST(ManPage, NamesTheOptionsCommandsAndExitStatusesOfHelp) {
  test::TempTree scratch;
  const std::string help = test::RunVellumReport({"--help"}, scratch.Root()).out;
  const std::string man = test::ReadAll(VELLUM_MAN_PAGE);
  ASSERT_FALSE(man.empty()) << VELLUM_MAN_PAGE;
  const auto helpOptions = Mentions(help, "Options:", "Long options");
  // Makes sure the help text was really read. Without it, an empty help and a man page without the
  // section would agree.
  EXPECT_TRUE(helpOptions.count("--output") && helpOptions.count("-q")) << help;
  EXPECT_EQ(Mentions(man, ".SH OPTIONS", ".SH "), helpOptions);
  EXPECT_EQ(Mentions(man, ".SH COMMANDS", ".SH "), Mentions(help, "Commands:", "Options:"));
  EXPECT_EQ(Mentions(man, ".SH EXIT STATUS", ".SH "), Mentions(help, "Exit status:", "\n\n"));
}

TEST_F(Output, AFileThatIsNoCompoundFileIsNamedAlikeByEveryCommand) {
  scratch_.Add("proj/bad.iam", "no compound file");
  scratch_.Add("proj/sub/bad.ipt", "no compound file");
  scratch_.Add("proj/a.ipt", Part());
  // The where-used command is given the good a.ipt as its part, so its message can only come from
  // the bad files in the folder.
  const std::string folder = scratch_ / "proj", part = scratch_ / "proj/sub/bad.ipt",
                    assembly = scratch_ / "proj/bad.iam";
  const std::vector<std::vector<std::string>> commands = {
      {"open", assembly}, {"search", folder},
      {"check", folder},  {"where-used", scratch_ / "proj/a.ipt", folder},
      {"audit", folder},  {"census", folder}};
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    // The reports go beside proj and not into it, so they are not in the folder that the next
    // command scans.
    args.insert(args.end(), {"-q", "-o", scratch_ / ("r-" + args[0] + ".csv")});
    const ProgramRun run = Run(args);
    // open is given the assembly alone. The commands that take a folder are held to the bad part,
    // which search reads too, although it lists only part files.
    const std::string named = args[0] == "open" ? assembly : part;
    const std::string line =
        "vellum-report: not an Inventor document (not a compound file): " + named + "\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    // A second copy of the path after the message would still pass the check above, so that form
    // is ruled out here.
    EXPECT_EQ(run.err.find("not a compound file: " + named + ": "), std::string::npos)
        << "the path once";
  }
}

// Runs vellum-report on a terminal of its own and prints what it wrote there.
constexpr const char* OnATerminal = R"(
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
out = b''
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace'))
)";

TEST_F(Output, TheProgressLineCountsFoldersAndFindsInWordsThatAgreeWithTheNumbers) {
  scratch_.Add("one/a.ipt", Part());
  // Either count is accepted, as it depends on whether the line was drawn before or after the file
  // was counted. In both cases the noun must agree: "0 part files" but "1 part file". The \r is
  // the return to the start of the line.
  const std::pair<const char*, const char*> cases[] = {
      {"search", R"(vellum-report: 1 folder, (0 part files|1 part file)\r)"},
      {"check", R"(vellum-report: 1 folder, (0 documents|1 document)\r)"},
  };
  for (const auto& [command, expected] : cases) {
    SCOPED_TRACE(command);
    // The script runs its first argument as the program and passes on the rest. The listing goes
    // to a file, so it does not mix with the progress line on the terminal.
    const ProgramRun run = test::RunPython(
        OnATerminal, {VELLUM_REPORT_PROGRAM, command, scratch_ / "one", "-o", scratch_ / "r.csv"},
        scratch_.Root());
    EXPECT_TRUE(std::regex_search(run.out, std::regex(expected))) << run.out << run.err;
    EXPECT_EQ(run.out.find("scanned"), std::string::npos) << run.out;
  }
}

TEST(Help, EveryLineFitsEightyColumnsAndTheJobsDefaultIsGiven) {
  test::TempTree scratch;
  const std::string help = test::RunVellumReport({"--help"}, scratch.Root()).out;
  std::size_t start = 0;
  // Walks the text line by line. A closing line break leaves start at the end and stops the loop;
  // a last line without one is checked and then left by the break.
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    // size counts bytes, so a character outside ASCII would take up more than one of the 80.
    EXPECT_LE(line.size(), 80u) << line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Also fails on an empty help text, for which the loop above would check nothing.
  EXPECT_NE(help.find("default: four per"), std::string::npos) << help;
}
}  // namespace
}  // namespace vellum
