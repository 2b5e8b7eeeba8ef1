// Time to write the largest spreadsheet report: 65,535 records of nine realistic texts.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Error.h"
#include "records/Files.h"
#include "reports/ExcelReport.h"

namespace {

// Everything is derived from i, so each call builds the same listing. The frame folder changes
// every 50 records and the project every 500: record 1234 lies in P-1002, frame 24.
std::shared_ptr<vellum::Files> Listing(int count) {
  auto files = std::make_shared<vellum::Files>();
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string folder = "/srv/cad/projects/P-" + std::to_string(1000 + i / 500) +
                               "/assemblies/frame " + std::to_string(i / 50) + "/parts/";
    auto f = std::make_shared<vellum::File>();
    // Records 0, 9, 18 and so on get a browser name with letters outside ASCII; the file name set
    // next stays plain.
    f->SetBrowserName(i % 9 == 0 ? "Träger Ø40 " + n : "Bracket mounting plate " + n);
    f->SetName("Bracket mounting plate " + n + ".ipt");
    f->SetPath(folder);
    f->SetDirty("False");
    f->SetHealthStatus("UpToDateHealth");
    f->SetCompacted(i % 3 == 0 ? "True" : "False");
    f->SetVersionCreated("2016 (Build 200138000, 138)");
    f->SetVersionLastSaved("2019 (Build 230158000, 158)");
    std::string hex = n;
    // Pads the number to twelve digits, so 1234 becomes 000000001234. The subtraction is unsigned
    // and would wrap beyond twelve digits, which a non-negative int cannot reach.
    hex.insert(0, 12 - hex.size(), '0');
    f->SetInternalName("{A08AB238-4807-6655-27AE-" + hex + "}");
    files->Add(std::move(*f));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  // A text that is no number reads as 0 and is raised to 1, so at least one time is there for the
  // statistics below.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string pattern = (std::filesystem::temp_directory_path() / "vellum-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, which is why pattern is not const.
  const std::filesystem::path dir = mkdtemp(pattern.data());
  const auto target = (dir / "report.xls").string();

  const auto listing = Listing(65535);
  std::vector<double> seconds;
  try {
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      vellum::WriteExcelReport(*listing, target);
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  } catch (const vellum::Error& e) {
    std::fprintf(stderr, "xls_bench: %s\n", e.Description().c_str());
    return 1;
  }
  const auto size = std::filesystem::file_size(target);
  std::filesystem::remove_all(dir);
  // Once sorted, the ends are the minimum and maximum. Seven runs take the median from index 3; an
  // even count takes the upper of the middle two, index 2 of four.
  std::sort(seconds.begin(), seconds.end());
  std::printf("records 65535, runs %d, file %.1f MB\n", runs, size / 1e6);
  std::printf("WriteExcelReport: min %.3f s, median %.3f s, max %.3f s\n", seconds.front(),
              seconds[seconds.size() / 2], seconds.back());
  return 0;
}
