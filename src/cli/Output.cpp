// What vellum-report writes: the report in the chosen format, its messages and its summary.
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "core/Error.h"
#include "core/Text.h"
#include "records/Files.h"
#include "reports/ByteSink.h"
#include "reports/CsvReport.h"
#include "reports/ExcelReport.h"
#include "reports/JsonLinesReport.h"
#include "reports/TextReport.h"

namespace vellum::cli {
namespace {

class StandardOutputSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) Fail();
  }
  void Finish() {
    if (std::fflush(stdout) != 0) Fail();
  }

 private:
  [[noreturn]] static void Fail() {
    throw ErrorFromErrno(errno, "Cannot write to standard output");
  }
};

bool ToStandardOutput(const Options& options) {
  return options.output.empty() || options.output == "-";
}

// Runs write into standard output or into the file of -o, which is replaced only once complete.
void Emit(const Options& options, const std::function<void(ByteSink&)>& write) {
  if (ToStandardOutput(options)) {
    StandardOutputSink sink;
    write(sink);
    sink.Finish();
    return;
  }
  AtomicFileSink sink(options.output);
  write(sink);
  sink.Commit();
}

bool Guarded(const std::function<void()>& write) {
  try {
    write();
    return true;
  } catch (const Error& e) {
    Say(e.Description());
    return false;
  }
}

// The table writers take records: a check row's three texts ride in the first three fields.
const ReportColumns& BrokenReferenceColumns() {
  static const ReportColumns columns = {
      {"Document", [](const File& f) -> ReportCell { return f.Field(0); }},
      {"StoredPath", [](const File& f) -> ReportCell { return f.Field(1); }},
      {"Found", [](const File& f) -> ReportCell { return f.Field(2); }},
  };
  return columns;
}

}  // namespace

void Say(const std::string& message) {
  std::string text = message;
  // "Not a compound file" reads "not a compound file" here; "OLE connection" keeps its capitals.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  // A sentence loses its full stop; a message ending in a path keeps every byte of it.
  if (!text.empty() && text.back() == '.' && text.find('/') == std::string::npos) text.pop_back();
  std::cerr << "vellum-report: " << Utf8ToLocale(text) << "\n" << std::flush;
}

std::string FailureMessage(const ScanFailure& failure) {
  const std::string path = LocaleToUtf8(failure.path);
  if (failure.description.find(path) != std::string::npos) return failure.description;
  return path + ": " + failure.description;
}

void SayPropertyProblem(const std::string& path, const std::string& problem) {
  Say(FailureMessage({path, problem}));
}

std::string Grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Counted(std::size_t n, const std::string& noun) {
  return Grouped(n) + " " + noun + (n == 1 ? "" : "s");
}

void Summary(const Options& options, const std::string& counts, float seconds) {
  if (options.quiet) return;
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", static_cast<double>(seconds));
  Say(counts + ", " + time);
}

bool ReportTargetWritable(const Options& options) {
  if (ToStandardOutput(options)) return true;
  return Guarded([&] { AtomicFileSink::CheckTarget(options.output); });
}

bool WriteListing(const Options& options) {
  if (!AllFiles) ResetFiles();
  const Files& files = *AllFiles;
  return Guarded([&] {
    switch (options.format) {
      case Format::Xls:
        WriteExcelReport(options.output);
        return;
      case Format::Vlm:
        if (!ToStandardOutput(options)) return WriteTextReport(options.output);
        return Emit(options, [&](ByteSink& sink) { WriteTextReport(files, sink); });
      case Format::Csv:
        return Emit(options, [&](ByteSink& sink) { WriteCsvReport(files, sink); });
      case Format::Json:
        return Emit(options, [&](ByteSink& sink) { WriteJsonLinesReport(files, sink); });
    }
  });
}

bool WriteBrokenReferences(const std::vector<BrokenReference>& rows, const Options& options) {
  if (options.format == Format::Vlm) {
    return Guarded([&] {
      Emit(options, [&](ByteSink& sink) {
        for (const BrokenReference& row : rows) {
          sink.Write(Utf8ToLocale(row.document + "|" + row.storedPath + "|" + row.found) + "\r\n");
        }
      });
    });
  }
  Files table;
  for (const BrokenReference& row : rows) {
    auto record = std::make_shared<File>();
    record->SetBrowserName(row.document);
    record->SetName(row.storedPath);
    record->SetPath(row.found);
    table.Add(record);
  }
  return Guarded([&] {
    Emit(options, [&](ByteSink& sink) {
      if (options.format == Format::Csv) {
        WriteCsvReport(table, BrokenReferenceColumns(), sink);
      } else {
        WriteJsonLinesReport(table, BrokenReferenceColumns(), sink);
      }
    });
  });
}

}  // namespace vellum::cli
