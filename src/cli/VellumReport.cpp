// vellum-report: the listing runs of the window and the project checks, headless, for scripts.
#include <algorithm>
#include <clocale>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "core/CaseFold.h"
#include "listing/Audit.h"
#include "records/Columns.h"

namespace vellum::cli {
namespace {

// Turns the command line into one call of a command function. Two tables drive it: the commands
// with their operands, and the options with the function that stores each value. Parse and the
// help text both walk the option table, so an entry is understood and documented at once. Main
// parses, answers help and version, then checks how command, operands and options fit together
// before it runs anything; the commands rely on those checks, for example when they take
// operands[0] without asking.
struct CommandSpec {
  const char* name;
  std::vector<const char*> operands;
  int (*run)(const Options&);
  const char* help;
};

// Built at the first call and kept to the end of the process, so Main may hold a pointer to an
// entry. The order here is the order of the help.
const std::vector<CommandSpec>& CommandSpecs() {
  static const std::vector<CommandSpec> commands = {
      {"open",
       {"DOCUMENT"},
       RunOpenCommand,
       "lists every document that the assembly or drawing DOCUMENT\n"
       "references."},
      {"search",
       {"FOLDER"},
       RunSearchCommand,
       "lists every part file (name ending in \"ipt\", any case) in FOLDER\n"
       "and below."},
      {"check",
       {"FOLDER"},
       RunCheckCommand,
       "reads every part, assembly and drawing in FOLDER and below, and\n"
       "lists each reference that leads to no file or to a file that\n"
       "cannot be read: the document, the stored path, \"missing\" or the\n"
       "reason."},
      {"where-used",
       {"PART", "FOLDER"},
       RunWhereUsedCommand,
       "lists every document in FOLDER and below with a reference to the\n"
       "file PART, with the nine columns of a listing; with --levels or\n"
       "--top also those that use it through assemblies."},
      {"audit",
       {"FOLDER"},
       RunAuditCommand,
       "reads every part, assembly, drawing and presentation in FOLDER and\n"
       "below once, and lists what it finds: broken references, unreadable\n"
       "documents, copies of one design under other names, one file name\n"
       "in several folders, references resolved to another design, into\n"
       "OldVersions or outside FOLDER; with --target, documents saved by\n"
       "another release."},
      {"census",
       {"FOLDER"},
       RunCensusCommand,
       "counts the documents in FOLDER and below by the release that last\n"
       "saved them, oldest first; with --order, lists them in migration\n"
       "order instead."},
      {"diff",
       {"OLD", "NEW"},
       RunDiffCommand,
       "lists what changed from the listing OLD to NEW, reports written by\n"
       "search or open as csv or json; NEW may be a folder, searched now\n"
       "(with -p for its property columns):\n"
       "documents added, removed, moved, re-saved or otherwise changed."},
      {"index",
       {"FOLDER"},
       RunIndexCommand,
       "brings the index of FOLDER, given by --db, up to date: reads the\n"
       "documents that are new or changed since the last run, drops those\n"
       "gone, and prints how many it read, found unchanged and removed."},
      {"thumbnail",
       {"DOCUMENT"},
       RunThumbnailCommand,
       "writes the picture DOCUMENT stores of itself as a PNG: the stored\n"
       "PNG unchanged, an older bitmap encoded."},
      {"bom",
       {"ASSEMBLY"},
       RunBomCommand,
       "lists the bill of materials of ASSEMBLY: each document it places,\n"
       "with the columns Item and Quantity before the nine."},
  };
  return commands;
}

// What Parse gathers. Help and version are mere marks here, so that Main can answer them before it
// looks at a usage error.
struct Parsed {
  Options options;
  // Tells a --format on the command line from a default; only without one does Main go by the
  // ending of the output file.
  bool formatGiven = false;
  bool help = false;
  bool version = false;
};

using Problem = std::optional<std::string>;  // a usage error, or none

// An option; value names its argument, or is null for a flag. The help text lists them in order.
struct OptionSpec {
  char shortName;  // 0: none
  const char* longName;
  const char* value;
  const char* help;
  // Stores the value in the Parsed or returns a usage error. It is a plain function pointer, so
  // the lambdas of the table cannot capture anything. A flag is called with an empty string.
  Problem (*apply)(Parsed&, const std::string& value);
};

// Parse compares names exactly and lets a later match win, so each name may stand here only once.
const std::vector<OptionSpec>& OptionSpecs() {
  static const std::vector<OptionSpec> options = {
      {'o', "output", "FILE", "write the report to FILE; \"-\" or none: standard output",
       [](Parsed& p, const std::string& v) -> Problem {
         p.options.output = v;
         return std::nullopt;
       }},
      {0, "format", "FORMAT",
       "vlm (Vellum text report), xls (Excel 97-2003 workbook,\n"
       "needs -o), csv (RFC 4180), json (JSON Lines) or html (a\n"
       "page with each document's picture; listings only); by\n"
       "default the ending of FILE (.vlm, .xls, .csv, .json,\n"
       ".jsonl, .html, .htm, any case) decides, else vlm",
       [](Parsed& p, const std::string& v) -> Problem {
         // A null result is the sign of an unknown name; it is refused here so that options.format
         // is not overwritten with null.
         const ReportFormat* format = FormatNamed(v);
         if (!format) return "unknown format \"" + v + "\"";
         p.options.format = format;
         p.formatGiven = true;
         return std::nullopt;
       }},
      {0, "jobs", "N",
       "read with N threads, 1 to 1024 (default: four per\n"
       "processor, at most 64; a search or a walk below a\n"
       "share or FUSE folder up to 128; 1 reads one file\n"
       "after another)",
       [](Parsed& p, const std::string& v) -> Problem {
         // The order matters: stoul would throw on an empty or non-numeric text, so it runs only
         // after those tests. Four digits are enough for 1024 and cannot overflow; "0008" passes
         // as 8, "00008" is refused for its length.
         if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
             std::stoul(v) == 0 || std::stoul(v) > 1024) {
           return "--jobs needs a number from 1 to 1024";
         }
         p.options.jobs = static_cast<unsigned>(std::stoul(v));
         return std::nullopt;
       }},
      {'p', "property", "NAME",
       "add a column of the document property NAME (more -p:\n"
       "more columns); see Document properties below",
       [](Parsed& p, const std::string& v) -> Problem {
         if (v.empty()) return "-p needs a property name";
         p.options.properties.push_back(v);
         return std::nullopt;
       }},
      {0, "properties", "LIST",
       "the same for each name of LIST, separated by commas\n"
       "(blanks around a name are dropped)",
       [](Parsed& p, const std::string& v) -> Problem {
         // For "Title, Mass" the first round has comma = 5, first = 0 and last = 4 and stores
         // "Title". The second starts at 6, skips the blank to first = 7, takes the end of the
         // text, 11, as its comma and stores "Mass".
         std::size_t start = 0;
         while (true) {
           const std::size_t comma = std::min(v.find(',', start), v.size());
           const std::size_t first = v.find_first_not_of(' ', start);
           const std::size_t last = v.find_last_not_of(' ', comma - 1);
           // Refuses an empty name wherever it stands: in "a,,b" the second round has first =
           // comma = 2, and in "a," it finds nothing at all. The test comma == 0 covers a comma at
           // the very start and an empty list, where comma - 1 wraps around.
           if (first >= comma || comma == 0 || last == std::string::npos || last < first) {
             return "--properties needs property names separated by commas";
           }
           p.options.properties.push_back(v.substr(first, last - first + 1));
           if (comma == v.size()) return std::nullopt;
           start = comma + 1;
         }
       }},
      {0, "target", "RELEASE",
       "audit: also find documents saved by another release\n"
       "than RELEASE (2024, 2023.2, 11)",
       [](Parsed& p, const std::string& v) -> Problem {
         if (!ParseRelease(v)) return "--target needs a release such as 2024, 2023.2 or 11";
         // ParseRelease only checks the text here; the release is kept as it was typed.
         p.options.target = v;
         return std::nullopt;
       }},
      {0, "order", nullptr,
       "census: list the documents in migration order, each\n"
       "after the documents it references",
       [](Parsed& p, const std::string&) -> Problem {
         p.options.order = true;
         return std::nullopt;
       }},
      {0, "levels", "N",
       "where-used: the users through N levels of assemblies,\n"
       "or all; with the columns Level and Via first; bom: N\n"
       "levels, each sub-assembly's rows below its own",
       [](Parsed& p, const std::string& v) -> Problem {
         if (v == "all") {
           // 0 stands for all levels. A typed number cannot mean it, as the next branch asks for
           // more than 0.
           p.options.levels = 0;
         } else if (!v.empty() && v.size() <= 6 &&
                    v.find_first_not_of("0123456789") == std::string::npos && std::stoul(v) > 0) {
           p.options.levels = std::stoul(v);
         } else {
           return "--levels needs a number of levels or all";
         }
         return std::nullopt;
       }},
      {0, "top", nullptr,
       "where-used: only the users no document uses, and\n"
       "drawings",
       [](Parsed& p, const std::string&) -> Problem {
         p.options.top = true;
         return std::nullopt;
       }},
      {0, "size", "N",
       "thumbnail: scale the picture to fit N x N pixels (1 to\n"
       "4096), keeping its aspect",
       [](Parsed& p, const std::string& v) -> Problem {
         // The same order of tests as for --jobs. As 0 is refused, Main can read a size of 0 as no
         // --size given.
         if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
             std::stoul(v) == 0 || std::stoul(v) > 4096) {
           return "--size needs a number from 1 to 4096";
         }
         p.options.size = static_cast<unsigned>(std::stoul(v));
         return std::nullopt;
       }},
      {0, "quantities", nullptr,
       "open: a Quantity column, how many times the assembly\nplaces each document",
       [](Parsed& p, const std::string&) -> Problem {
         p.options.quantities = true;
         return std::nullopt;
       }},
      {0, "parts-only", nullptr, "bom: one row per part, its total through every level",
       [](Parsed& p, const std::string&) -> Problem {
         p.options.partsOnly = true;
         return std::nullopt;
       }},
      {0, "merge", "NAME",
       "bom: one row for the rows with the same value of the\nproperty NAME, their quantities "
       "summed",
       [](Parsed& p, const std::string& v) -> Problem {
         if (v.empty()) return "--merge needs a property name";
         p.options.merge = v;
         return std::nullopt;
       }},
      {0, "db", "DB",
       "index, search, open, check, where-used, audit, census\n"
       "use the index DB (an SQLite file, made when missing,\n"
       "or a postgresql:// URL): the answers bring it up to\n"
       "date, then answer from it; without DB (last, before\n"
       "another option, or --db=): $VELLUM_DB, else\n"
       "index.sqlite in the per-user data folder",
       [](Parsed& p, const std::string& v) -> Problem {
         // An empty value is kept on purpose: the option then counts as given but names no index,
         // and OpenIndex falls back to the default one.
         p.options.db = v;
         return std::nullopt;
       }},
      {0, "no-refresh", nullptr, "with --db: answer from the index as it stands",
       [](Parsed& p, const std::string&) -> Problem {
         p.options.noRefresh = true;
         return std::nullopt;
       }},
      {0, "root", "NAME",
       "with --db: the name of the folder's documents in the\n"
       "index (default: the folder as given)",
       [](Parsed& p, const std::string& v) -> Problem {
         // An empty root is how the rest of the program reads "no --root", so it cannot be
         // accepted as a name.
         if (v.empty()) return "--root needs a name";
         p.options.root = v;
         return std::nullopt;
       }},
      {'q', "quiet", nullptr, "no progress line and no summary on standard error",
       [](Parsed& p, const std::string&) -> Problem {
         p.options.quiet = true;
         return std::nullopt;
       }},
      {'h', "help", nullptr, "show this help and exit",
       [](Parsed& p, const std::string&) -> Problem {
         p.help = true;
         return std::nullopt;
       }},
      {0, "version", nullptr, "show the version and exit",
       [](Parsed& p, const std::string&) -> Problem {
         p.version = true;
         return std::nullopt;
       }},
  };
  return options;
}

// "  name      help", the help's later lines lined up under its first.
std::string HelpEntry(const std::string& name, const std::string& help, std::size_t width) {
  // Pads the name to width, or sets a single blank when it is too long. With width 12, "open" gets
  // 8 blanks, so its help starts after 14 characters, counting the two in front.
  std::string entry = "  " + name + std::string(name.size() < width ? width - name.size() : 1, ' ');
  for (const char c : help) {
    entry += c;
    // The two extra blanks match the indent before the name.
    if (c == '\n') entry += std::string(width + 2, ' ');
  }
  return entry + "\n";
}

// Puts the help together from the two tables; only the closing notes are fixed text, to be kept in
// step with the code by hand.
std::string UsageText() {
  std::string text;
  bool first = true;
  for (const CommandSpec& command : CommandSpecs()) {
    // Both texts have the same length, so the command names stand below each other.
    text += first ? "Usage: vellum-report " : "       vellum-report ";
    text += command.name;
    for (const char* operand : command.operands) text += std::string(" ") + operand;
    text += " [OPTION...]\n";
    first = false;
  }
  text += "\nCommands:\n";
  for (const CommandSpec& command : CommandSpecs())
    text += HelpEntry(command.name, command.help, 12);
  text += "\nOptions:\n";
  for (const OptionSpec& option : OptionSpecs()) {
    // The four blanks are as wide as "-o, ", which lines up the long names of options with and
    // without a short one.
    std::string names = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
    names += std::string("--") + option.longName;
    if (option.value) names += std::string(" ") + option.value;
    text += HelpEntry(names, option.help, 22);
  }
  text +=
      "\n"
      "Long options take their value as --format xls or --format=xls.\n"
      "Messages, the progress line and a closing summary go to standard error.\n"
      "\n"
      "Document properties (open, search, where-used, bom):\n"
      "  A name of the table (Title, Author, Keywords, Comments, Revision Number,\n"
      "  Category, Company, Creation Date, Part Number, Project, Cost Center,\n"
      "  Checked By, Material, Description, Vendor, Designer, Engineer, Stock Number,\n"
      "  Mass; any case) selects that property, any other name the custom property\n"
      "  of that name, custom:NAME the custom one named like one of the table. The\n"
      "  columns follow the nine in the order given, headed by the name as given.\n"
      "  Dates are ISO 8601 UTC, Mass is in grams; no value is an empty field (json:\n"
      "  no key). vlm has no quoting: there a value's \"|\" is written as a blank,\n"
      "  and so is, in every field, each control character (C0, DEL, C1) and\n"
      "  U+2028/U+2029. A document whose properties cannot be read is listed with\n"
      "  them empty, and named on standard error.\n"
      "\n"
      "Exit status:\n"
      "  0  success (check: every reference resolved)\n"
      "  1  some documents could not be read, or some folders not listed\n"
      "     (thumbnail: the document stores no picture, or a damaged one)\n"
      "  2  usage error; the document, part or folder cannot be read; or the report\n"
      "     cannot be written\n"
      "  3  check: some references lead to no file or to a file that cannot be read;\n"
      "     audit: findings other than unreadable documents; diff: changes\n";
  return text;
}

// Property columns a report cannot hold apart: the same name twice, or a column's caption.
Problem PropertiesProblem(const Options& options) {
  if (options.properties.empty()) return std::nullopt;
  // These commands have no listing rows that could take a property column, so the option is
  // refused instead of being dropped in silence.
  if (options.command == "check" || options.command == "audit" || options.command == "census") {
    return options.command + " lists no document properties";
  }
  for (std::size_t i = 0; i < options.properties.size(); ++i) {
    const std::string& name = options.properties[i];
    // Each name is compared only with those before it, so a pair is found once, at its second
    // name.
    for (std::size_t j = 0; j < i; ++j) {
      if (options.properties[j] == name) return "the property \"" + name + "\" is given twice";
    }
    for (const FieldColumn& column : FieldColumns()) {
      // A property column is headed by the name as given, so it would carry the same heading as a
      // fixed column; the prefix custom: makes the two differ.
      if (name == column.caption) {
        return "the property \"" + name +
               "\" is named like a column of the listing; give it as custom:" + name;
      }
    }
  }
  return std::nullopt;
}

// Returns the exit status, so that a check in Main can tell its message and leave in one
// statement.
int UsageError(const std::string& message) {
  Say(message);
  std::cerr << "Try \"vellum-report --help\" for more information.\n";
  return ExitUsage;
}

// Reads the arguments after the program name; a usage error when they do not fit.
std::optional<std::string> Parse(const std::vector<std::string>& args, Parsed& parsed) {
  // Stops at the first problem and leaves in parsed what came before it. So "--help --bogus" still
  // shows the help, while "--bogus --help" is a usage error.
  const std::vector<OptionSpec>& specs = OptionSpecs();
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an operand, not as an option. The test for an empty argument has to
    // stand before arg[0] is looked at. The first such argument is the command, the later ones are
    // its operands, and options may stand between them.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (parsed.options.command.empty()) {
        parsed.options.command = arg;
      } else {
        parsed.options.operands.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      // From here on a name with a leading dash, such as "-old.iam", is taken as an operand.
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    // No value and an empty value differ: "--db=" has an empty one, "--db" has none yet.
    std::optional<std::string> value;
    std::string shown = arg;
    // rfind from position 0 can match only there, so this asks whether arg starts with two dashes.
    if (arg.rfind("--", 0) == 0) {
      const auto equals = arg.find('=');
      // For "--format=xls" equals is 8, so the name is the 6 characters from position 2, "format",
      // and the value "xls". Without an equals sign the length is npos and the name runs to the
      // end.
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      if (equals != std::string::npos) value = arg.substr(equals + 1);
      shown = "--" + name;
      for (const OptionSpec& s : specs) {
        if (name == s.longName) spec = &s;
      }
    } else {
      for (const OptionSpec& s : specs) {
        // Entries without a short name hold 0 and are skipped. arg[1] exists, as a lone "-" was
        // handled above.
        if (s.shortName && arg[1] == s.shortName) spec = &s;
      }
      shown = arg.substr(0, 2);
      // What follows the letter is its value, so short flags cannot be joined: "-qh" is read as -q
      // with the value "h" and refused.
      if (arg.size() > 2) value = arg.substr(2);  // -oFILE
    }
    if (!spec) return "unknown option \"" + shown + "\"";
    if (!spec->value && value) return shown + " takes no value";
    // --db alone names the default index.
    if (std::string_view(spec->longName) == "db" && !value &&
        (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-'))) {
      value = "";
    }
    if (spec->value && !value) {
      // The next argument is taken whatever it looks like, which is what lets "-o -" name standard
      // output. The increment also keeps the loop from reading it again.
      if (++i >= args.size()) return shown + " needs " + spec->value;
      value = args[i];
    }
    if (Problem problem = spec->apply(parsed, value.value_or(""))) return problem;
  }
  return std::nullopt;
}

}  // namespace

int Main(int argc, char** argv) {
  // A program starts in the "C" locale; this takes over the user's before a path or a message is
  // converted. The decimal sign of the time in the summary follows it as well.
  std::setlocale(LC_ALL, "");
  Parsed parsed;
  const std::optional<std::string> problem =
      Parse(std::vector<std::string>(argv + 1, argv + argc), parsed);
  // Help and version are answered before the problem is looked at, and they need no command.
  if (parsed.help) {
    std::cout << UsageText();
    return ExitOk;
  }
  if (parsed.version) {
    std::cout << "vellum-report " VELLUM_VERSION "\n";
    return ExitOk;
  }
  if (problem) return UsageError(*problem);

  Options& options = parsed.options;
  if (options.command.empty()) return UsageError("no command given");
  const CommandSpec* command = nullptr;
  for (const CommandSpec& c : CommandSpecs()) {
    if (options.command == c.name) command = &c;
  }
  if (!command) return UsageError("unknown command \"" + options.command + "\"");
  // Too many operands are refused here and missing ones by the loop below, so a command function
  // can rely on having exactly those of its entry.
  if (options.operands.size() > command->operands.size()) return UsageError("too many arguments");
  // An empty operand names nothing, as a missing one does.
  for (std::size_t i = 0; i < command->operands.size(); ++i) {
    if (i < options.operands.size() && !options.operands[i].empty()) continue;
    std::string missing = command->operands[i];
    // Works for the letters A to Z only, which the operand names of the table keep to: PART gives
    // "no part given".
    for (char& c : missing) c = static_cast<char>(c - 'A' + 'a');
    return UsageError("no " + missing + " given");
  }

  // Leaves before a format is chosen: the PNG goes out through WriteBytes, which does not look at
  // options.format.
  if (options.command == "thumbnail") {
    if (parsed.formatGiven) return UsageError("thumbnail writes a PNG; --format does not apply");
    if (!options.properties.empty()) return UsageError("thumbnail lists no document properties");
    return command->run(options);
  }
  if (options.size != 0) return UsageError("--size applies to thumbnail only");
  if (!parsed.formatGiven) {
    // After this step options.format is not null, whether from --format, from the ending of the
    // file or as vlm; the checks below and the writers use it without asking. With no match for
    // the file name, vlm is taken.
    const ReportFormat* chosen = FormatOfFileName(options.output);
    options.format = chosen ? chosen : &VellumFormat();
  }
  const bool toStandardOutput = options.output.empty() || options.output == "-";
  // A format of this kind cannot go through the sink of standard output; ToOutput would hand it an
  // empty file name or "-".
  if (options.format->needsFile && toStandardOutput) {
    return UsageError("an xls workbook needs -o FILE");
  }
  if (options.format->needsFile && options.command == "check") {
    return UsageError("check writes vlm, csv or json, not xls");
  }
  // A format without a table function can write only plain listings, so where-used is refused as
  // well once --levels or --top is given.
  if (!options.format->table &&
      ((options.command != "open" && options.command != "search" &&
        options.command != "where-used") ||
       options.levels || options.top)) {
    return UsageError("html is written for the listings of open, search and where-used");
  }
  // Runs before the folder is walked, so that two columns with one name do not come to light only
  // in the finished report.
  if (Problem problem = PropertiesProblem(options)) return UsageError(*problem);
  if (!options.target.empty() && options.command != "audit") {
    return UsageError("--target is an option of audit");
  }
  if (options.order && options.command != "census") {
    return UsageError("--order is an option of census");
  }
  if (options.top && options.command != "where-used") {
    return UsageError("--top is an option of where-used");
  }
  if (options.levels && options.command != "where-used" && options.command != "bom") {
    return UsageError("--levels is an option of where-used and bom");
  }
  if (Problem problem = QuantityOptionsProblem(options)) return UsageError(*problem);
  // index is left out of this test because RunIndexCommand takes the default index when --db is
  // missing, so --root makes sense there alone.
  if (options.command != "index" && !options.db && (options.noRefresh || !options.root.empty())) {
    return UsageError(std::string(options.noRefresh ? "--no-refresh" : "--root") +
                      " goes with --db");
  }
  if (options.db && (options.command == "diff" || options.command == "thumbnail" ||
                     options.command == "bom")) {
    return UsageError("--db is an option of index, search, open, check, where-used, audit and "
                      "census");
  }
  // The test above lets index pass, so its own conflict with --no-refresh needs this one.
  if (options.command == "index" && options.noRefresh) {
    return UsageError("index always brings the index up to date; --no-refresh does not apply");
  }
  // Comes last, when the options are known to fit together, and still ahead of the command, which
  // may read for a long time before it writes.
  if (!ReportTargetWritable(options)) return ExitUsage;
  return command->run(options);
}

}  // namespace vellum::cli

// The entry point has to be in the global namespace, so it only passes on to the one inside.
int main(int argc, char** argv) { return vellum::cli::Main(argc, argv); }
