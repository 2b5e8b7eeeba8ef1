// vellum-report: the listing runs of the window, headless, writing the same reports.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "core/Error.h"
#include "records/Files.h"
#include "reports/ExcelReport.h"
#include "reports/TextReport.h"

namespace vellum::cli {
namespace {

constexpr const char* Usage =
    "Usage: vellum-report open DOCUMENT [-o FILE] [--format vlm|xls] [--jobs N]\n"
    "       vellum-report search FOLDER [-o FILE] [--format vlm|xls] [--jobs N]\n"
    "\n"
    "open    lists every document that the assembly or drawing DOCUMENT references.\n"
    "search  lists every part file (name ending in \"ipt\", any case) in FOLDER and below.\n"
    "\n"
    "The listing is written as the Vellum text report (pipe-delimited, CR LF) to standard\n"
    "output, or to FILE with -o. --format xls writes an Excel 97-2003 workbook and needs -o.\n"
    "--jobs N reads with N threads (1 to 1024; 1 reads one file after another).\n"
    "\n"
    "Exit status: 0 success; 1 some part files could not be read (search);\n"
    "2 usage error, or the document or folder cannot be read.\n";

int UsageError(const std::string& message) {
  std::cerr << "vellum-report: " << message << "\n" << Usage;
  return ExitUsage;
}

}  // namespace

bool WriteListing(const Options& options) {
  try {
    if (options.format == "xls") {
      WriteExcelReport(options.output);
      return true;
    }
    if (options.output.empty()) {
      StringSink sink;
      if (AllFiles) WriteTextReport(*AllFiles, sink);
      std::cout.write(sink.Bytes().data(), static_cast<std::streamsize>(sink.Bytes().size()));
      std::cout.flush();
      if (!std::cout) throw Error(ErrorNumber::PathFileAccess, "Cannot write to standard output.");
    } else {
      WriteTextReport(options.output);
    }
    return true;
  } catch (const Error& e) {
    std::cerr << "vellum-report: " << e.Description() << "\n";
    return false;
  }
}

int Main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << Usage;
      return ExitOk;
    }
  }
  const std::string command = args[0];
  if (command != "open" && command != "search")
    return UsageError("unknown command \"" + command + "\"");

  Options options;
  bool haveTarget = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--output") {
      if (++i >= args.size()) return UsageError(a + " needs a file name");
      options.output = args[i];
    } else if (a == "--format") {
      if (++i >= args.size()) return UsageError("--format needs vlm or xls");
      options.format = args[i];
      if (options.format != "vlm" && options.format != "xls") {
        return UsageError("unknown format \"" + options.format + "\"");
      }
    } else if (a == "--jobs") {
      if (++i >= args.size()) return UsageError("--jobs needs a number");
      char* end = nullptr;
      errno = 0;
      const unsigned long jobs = std::strtoul(args[i].c_str(), &end, 10);
      if (args[i].empty() || *end != '\0' || errno != 0 || jobs < 1 || jobs > 1024 ||
          args[i][0] == '-') {
        return UsageError("--jobs needs a number from 1 to 1024");
      }
      options.jobs = jobs;
    } else if (a == "--") {
      if (++i < args.size() && !haveTarget) {
        options.target = args[i];
        haveTarget = true;
      }
      if (i + 1 < args.size()) return UsageError("too many arguments");
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("unknown option \"" + a + "\"");
    } else if (haveTarget) {
      return UsageError("too many arguments");
    } else {
      options.target = a;
      haveTarget = true;
    }
  }
  if (!haveTarget) return UsageError(command == "open" ? "no document given" : "no folder given");
  if (options.format == "xls" && options.output.empty()) {
    return UsageError("--format xls needs -o FILE");
  }
  return command == "open" ? RunOpenCommand(options) : RunSearchCommand(options);
}

}  // namespace vellum::cli

int main(int argc, char** argv) { return vellum::cli::Main(argc, argv); }
