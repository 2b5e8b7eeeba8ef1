// Helpers of the workbook tests.
#include "XlsTestSupport.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Fakes.h"

namespace vellum::test {

// Builds File records for the workbook tests and inspects finished workbooks with outside
// programs: xlrd under Python, a Python script that searches the XML inside an .xlsx, and
// LibreOffice. The Python scripts are held here as text, written to a temporary folder on each
// call and run through RunCommand, whose captured output is the result. Expected cells reach the
// xlrd script as hex text, so a blank or line break inside a cell can't pass for a separator. The
// command is read by a shell, so file arguments go through Quote first.
File Record(const std::vector<std::string>& fields) {
  if (fields.size() != File::FieldCount) throw std::out_of_range("a record has nine texts");
  return test::MakeRecord(fields);
}

// Records are added in row order. One row of the wrong width throws out of the whole call, and no
// collection is returned.
std::shared_ptr<Files> Collection(const Rows& rows) {
  auto files = std::make_shared<Files>();
  for (const auto& r : rows) files->Add(Record(r));
  return files;
}

Rows ExpectedSheet(const Rows& records) {
  // The header takes row 0, so record k stands in row k + 1. Row widths are not checked here.
  Rows rows{{"Browsername", "Filename", "Path", "Dirty", "HealthStatus", "Compacted",
             "VersionCreated", "VersionLastSaved", "InternalName"}};
  rows.insert(rows.end(), records.begin(), records.end());
  return rows;
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // Standard error joins the output, so a Python traceback shows up in the result. The redirection
  // stands last and covers only the last command of a pipeline or list.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 65536> buffer;
  std::size_t n;
  // The pipe is read to its end before pclose, which waits for the child: a child blocked on a
  // full pipe would never finish.
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // A shell killed by a signal gives -1, the same as a pipe that never opened.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Single quotes allow no escape inside, so the quote is closed, an escaped one added and a
      // new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

namespace {

constexpr const char* Python = "/usr/bin/python3";

// Compares the report sheet with the expected rows (hex-encoded UTF-8, "-" for empty) and
// reports what else the file says: sheets, selection, the filter name, the column widths.
constexpr const char* XlrdScript = R"PY(
import sys, xlrd
xls, expected_path, index = sys.argv[1], sys.argv[2], int(sys.argv[3])
def dec(h):
    return "" if h == "-" else bytes.fromhex(h).decode("utf-8")
expected = [[dec(h) for h in line.split(" ")] for line in open(expected_path).read().splitlines()]
b = xlrd.open_workbook(xls, formatting_info=True)
print("sheets", b.nsheets)
print("names", ",".join(b.sheet_names()))
print("selected", ",".join(str(i) for i in range(b.nsheets) if b.sheet_by_index(i).sheet_selected))
s = b.sheet_by_index(index)
print("rows", s.nrows)
print("cols", s.ncols)
bad = 0
for r in range(max(s.nrows, len(expected))):
    exp = list(expected[r]) if r < len(expected) else []
    got = [s.cell_value(r, c) for c in range(s.ncols)] if r < s.nrows else []
    n = max(len(exp), len(got))
    exp += [""] * (n - len(exp))
    got += [""] * (n - len(got))
    if exp != got:
        bad += 1
        if bad <= 3:
            print("mismatch", r, ascii(exp), ascii(got))
print("cells", "equal" if bad == 0 else "differ")
types = set(s.cell_type(r, c) for r in range(s.nrows) for c in range(s.ncols))
print("types", ",".join(sorted(xlrd.sheet.ctype_text[t] for t in types)))
for lst in b.name_map.values():
    for n in lst:
        if n.name == "_FilterDatabase":
            sh, rlo, rhi, clo, chi = n.area2d()
            print("filter", n.hidden, n.scope, sh.number, rlo, rhi, clo, chi)
        else:
            print("name", n.name)
for c in range(max(s.ncols, 9)):
    ci = s.colinfo_map.get(c)
    print("width%d" % c, ci.width if ci else "none")
)PY";

// The activeTab line appears only if the workbook view has that attribute; the last line, with the
// counts of shapes and controls, is printed even when both are 0.
constexpr const char* XlsxScript = R"PY(
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for tab in re.findall(r'<workbookView[^>]*activeTab="([0-9]+)"', z.read("xl/workbook.xml").decode()):
    print("activeTab", tab)
for n in sorted(z.namelist()):
    if n.startswith("xl/worksheets/sheet"):
        for ref in re.findall(r'<autoFilter ref="([^"]*)"', z.read(n).decode()):
            print("autoFilter", n, ref)
# Shapes in the drawings, form controls and legacy (VML) objects of the sheets.
shapes = sum(len(re.findall(r'<xdr:(?:twoCell|oneCell|absolute)Anchor', z.read(n).decode()))
             for n in z.namelist() if n.startswith("xl/drawings/") and n.endswith(".xml"))
controls = sum(len(re.findall(r'<(?:control|legacyDrawing)\b', z.read(n).decode()))
               for n in z.namelist() if n.startswith("xl/worksheets/sheet"))
print("shapes", shapes, "controls", controls)
)PY";

std::string Hex(const std::string& text) {
  // The script's dec() turns "-" back into an empty text; hex digits can't produce it.
  if (text.empty()) return "-";
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Unsigned, because a negative char would index before the digits: byte 0xC4 gives digits[12]
  // and digits[4], "c4".
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace

std::string XlrdMissing() {
  if (access(Python, X_OK) != 0) return "no /usr/bin/python3";
  if (RunCommand(std::string(Python) + " -c 'import xlrd'").status != 0)
    return "python3-xlrd is missing";
  return "";
}

std::string SofficeMissing() {
  // The shell looks the name up without starting LibreOffice.
  if (RunCommand("command -v soffice").status != 0) return "LibreOffice (soffice) is missing";
  return "";
}

std::string XlrdReport::Value(const std::string& key) const {
  std::istringstream lines(raw);
  std::string line;
  while (std::getline(lines, line)) {
    // The blank after the key keeps "name" from matching a "names" line and "width1" from matching
    // "width10". The first match wins, so repeated keys such as "mismatch" have to be read from
    // raw.
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

XlrdReport ReadWithXlrd(const fs::path& xls, const Rows& expected, int sheet) {
  const TempTree work;
  const fs::path script = fs::path(work.Root()) / "check.py";
  const fs::path expectedFile = fs::path(work.Root()) / "expected.txt";
  WriteAll(script, XlrdScript);
  std::string lines;
  // One line per row, cells parted by a blank: {"A", ""} becomes "41 -".
  for (const auto& row : expected) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) lines += ' ';
      lines += Hex(row[i]);
    }
    lines += '\n';
  }
  WriteAll(expectedFile, lines);
  const auto result = RunCommand(std::string(Python) + " " + Quote(script) + " " + Quote(xls) +
                                 " " + Quote(expectedFile) + " " + std::to_string(sheet));
  // The exit status is not kept. If the script breaks off early, raw holds its error text and
  // Value("cells") is "", not "equal".
  return XlrdReport{result.output};
}

std::string XlsxFacts(const fs::path& xlsx) {
  const TempTree work;
  const fs::path script = fs::path(work.Root()) / "facts.py";
  WriteAll(script, XlsxScript);
  return RunCommand(std::string(Python) + " " + Quote(script) + " " + Quote(xlsx)).output;
}

CommandResult ConvertWithSoffice(const std::vector<fs::path>& files, const std::string& filter,
                                 const fs::path& outDir) {
  // A LibreOffice started on a profile already in use hands its work to the running instance, so
  // each call gets a profile of its own.
  const TempTree profile;
  std::string command = "soffice --headless --norestore -env:UserInstallation=file://" +
                        fs::path(profile.Root()).string() + " --convert-to " + Quote(filter) +
                        " --outdir " + Quote(outDir);
  for (const auto& f : files) command += " " + Quote(f);
  return RunCommand(command + " </dev/null");
}

Rows ParseCsv(const std::string& text) {
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  // `quoted` means inside quotes, where commas and line breaks are data; `any` means the current
  // row has begun.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Tested before the closing quote, since a doubled quote stands for one: "a""b" in quotes
      // reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line end; a lone CR or LF ends the row too.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // Keeps a last row that has no line end. "a," gives {"a", ""}, while text ending in a line break
  // adds no extra row.
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vellum::test
