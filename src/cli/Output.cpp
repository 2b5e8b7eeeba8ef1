// What vellum-report writes: the report in the chosen format, its messages and its summary.
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <functional>
#include <iostream>

#include "cli/Commands.h"
#include "core/Error.h"
#include "core/Text.h"
#include "listing/Globals.h"
#include "listing/RowPictures.h"
#include "records/Files.h"
#include "reports/ByteSink.h"
#include "reports/Formats.h"
#include "reports/HtmlReport.h"

namespace vellum::cli {
namespace {

// Carries what the commands produce to standard output or to the file of -o, and their messages
// and summary to standard error. The writers pass through Guarded, which turns an Error into a
// message and false, so a command can choose its exit status. Listings and tables are handed to
// the chosen format by ToOutput, finished bytes go through Emit. WriteListing takes its rows from
// the global AllFiles, so a run has to have filled that list before.
class StandardOutputSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override {
    // A short count is how fwrite reports failure. Fail reads errno, so nothing may come between
    // the failed call and it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) Fail();
  }
  void Finish() {
    // stdout is buffered, so a full disk may show only at the flush; without this check a report
    // cut short would count as written.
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
  // When write throws, Commit is skipped and the Error goes on to Guarded.
  AtomicFileSink sink(options.output);
  write(sink);
  sink.Commit();
}

// Catches Error only; an exception of another type passes through to the caller.
bool Guarded(const std::function<void()>& write) {
  try {
    write();
    return true;
  } catch (const Error& e) {
    Say(e.Description());
    return false;
  }
}

}  // namespace

// Shapes a UTF-8 message into one line on standard error: "Cannot open it." comes out as
// "vellum-report: cannot open it". The conversion to the locale comes last, after the edits on the
// text.
void Say(const std::string& message) {
  std::string text = message;
  // "Not a compound file" reads "not a compound file" here; "OLE connection" keeps its capitals.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  // A sentence loses its full stop; a message ending in a path keeps every byte of it.
  if (!text.empty() && text.back() == '.' && text.find('/') == std::string::npos) text.pop_back();
  // A name's ESC or line feed would act on the terminal: shown escaped instead.
  std::cerr << "vellum-report: " << Utf8ToLocale(EscapeControlCharacters(text)) << "\n"
            << std::flush;
}

// Puts the path in front unless the description already holds it, so that no message tells it
// twice. The path becomes UTF-8 first, as it is compared with and joined to UTF-8 text.
std::string FailureMessage(const ScanFailure& failure) {
  const std::string path = LocaleToUtf8(failure.path);
  if (failure.description.find(path) != std::string::npos) return failure.description;
  return path + ": " + failure.description;
}

void SayUnlistedFolder(const UnlistedFolder& folder) {
  const std::string name = "\"" + LocaleToUtf8(folder.folder) + "\"";
  Say(folder.partly ? "the folder " + name + " was listed only in part: " + folder.problem
                    : "cannot list the folder " + name + ": " + folder.problem);
}

void SayPropertyProblem(const std::string& path, const std::string& problem) {
  Say(FailureMessage({path, problem}));
}

std::string Grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one at
    // i = 1 (six left) and at i = 4 (three left), giving 1,234,567. The test i > 0 keeps 123456
    // from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Counted(std::size_t n, const std::string& noun) {
  // 0 takes the plural too, "0 documents". The noun has to be one that forms its plural with a
  // plain s.
  return Grouped(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string ProgressLine(std::size_t folders, std::size_t found, const std::string& noun) {
  return "vellum-report: " + Counted(folders, "folder") + ", " + Counted(found, noun);
}

void Summary(const Options& options, const std::string& counts, float seconds) {
  if (options.quiet) return;
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", static_cast<double>(seconds));
  Say(counts + ", " + time);
}

// Lets Main refuse a bad -o target before a long walk instead of after it.
bool ReportTargetWritable(const Options& options) {
  if (ToStandardOutput(options)) return true;
  return Guarded([&] { AtomicFileSink::CheckTarget(options.output); });
}

// The output of the options: standard output or the file of -o.
template <typename Write>
void ToOutput(const Options& options, ReportOutput output, const Write& write) {
  if (!ToStandardOutput(options) || options.format->needsFile) {
    output.fileName = options.output;
    return write(output);
  }
  // The sink lives in this frame, so write has to be done with output.sink when it returns.
  StandardOutputSink sink;
  output.sink = &sink;
  write(output);
  sink.Finish();
}

void GrowHeapsInLargeSteps(bool largeBuffers) {
#if defined(__GLIBC__)
  // 4 << 20 is 4,194,304 bytes, 4 MiB. As M_TOP_PAD it makes glibc ask the kernel for that much
  // extra whenever a heap grows, so the threads need fewer system calls.
  constexpr int Step = 4 << 20;
  mallopt(M_TOP_PAD, Step);
  // Blocks below 4 MiB then come from the heap and can be reused, instead of being mapped and
  // unmapped one by one. Setting M_TOP_PAD ends glibc's own adjustment of this threshold, so it is
  // set by hand.
  if (largeBuffers) mallopt(M_MMAP_THRESHOLD, Step);
#else
  (void)largeBuffers;
#endif
}

namespace {

std::size_t PictureThreads(const Options& options) {
  return options.jobs != 0 ? options.jobs : DefaultReadThreads();
}

}  // namespace

std::optional<EarlyRowPictures> PicturesDuringSearch(const Options& options) {
  // No value tells the caller that the format wants no pictures; otherwise gathered goes to the
  // search as onRecorded and blocks to WriteListing.
  if (!options.format->pictures) return std::nullopt;
  GrowHeapsInLargeSteps(true);
  return ReadRowPicturesEarly(HtmlPictureSize, PictureThreads(options), SayPropertyProblem);
}

bool WriteListing(const Options& options, RowPictureBlocks pictures) {
  // With no list yet, an empty one is made, so that the reference below has something to bind to.
  if (!AllFiles) ResetFiles();
  const Files& files = *AllFiles;
  return Guarded([&] {
    ReportOutput output;
    output.notice = Say;
    if (options.format->pictures && pictures) {
      output.pictures = std::move(pictures);
    } else if (options.format->pictures) {
      // The page's picture threads, with their larger buffers.
      GrowHeapsInLargeSteps(true);
      output.pictures =
          ReadRowPicturesAhead(HtmlPictureSize, PictureThreads(options), SayPropertyProblem);
    }
    ToOutput(options, std::move(output),
             [&](const ReportOutput& out) { options.format->listing(files, out); });
  });
}

bool WriteBytes(const Options& options, std::string_view bytes) {
  return Guarded([&] { Emit(options, [&](ByteSink& sink) { sink.Write(bytes); }); });
}

bool WriteTable(const ReportTable& table, const Options& options) {
  return Guarded([&] {
    // A format without tables (html) is refused before the work; vlm stands in regardless.
    const ReportFormat& format = options.format->table ? *options.format : VellumFormat();
    ReportOutput output;
    output.notice = Say;
    ToOutput(options, std::move(output), [&](const ReportOutput& out) { format.table(table, out); });
  });
}

bool WriteBrokenReferences(const std::vector<BrokenReference>& rows, const Options& options) {
  // The three captions and the fields pushed below have to keep the same order.
  ReportTable table{{"Document", "StoredPath", "Found"}, {}};
  for (const BrokenReference& row : rows) {
    table.rows.push_back({row.document, row.storedPath, row.found});
  }
  return WriteTable(table, options);
}

}  // namespace vellum::cli
