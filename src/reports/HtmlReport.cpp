// The HTML report writer.
#include "reports/HtmlReport.h"

#include <cstring>
#include <string_view>

#include "core/Text.h"
#include "records/Columns.h"
#include "records/Files.h"

namespace vellum {

namespace {

// Text as HTML: markup characters as references, controls other than tab, CR and LF (which
// HTML cannot hold) as U+FFFD, invalid UTF-8 as U+FFFD.
void AppendEscaped(std::string& out, std::string_view text) {
  // Going byte by byte works because all the characters tested are ASCII, while the bytes of a
  // longer UTF-8 sequence are 0x80 or above and pass through unchanged.
  for (const char c : SanitizeUtf8(std::string(text))) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The cast matters where char is signed: a byte from 0x80 up would be negative there,
        // count as a control and break its sequence.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
            c == '\x7F') {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
}

constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two digits of every 12 bits: three bytes take two look-ups instead of four.
struct DigitPairs {
  char pairs[4096][2];
  // The index is the 12-bit value, its upper six bits giving the first digit. For 0x4D6 (1238),
  // 1238 >> 6 is 19, "T", and 1238 & 63 is 22, "W".
  constexpr DigitPairs() : pairs() {
    for (unsigned v = 0; v < 4096; ++v) {
      pairs[v][0] = Digits[v >> 6];
      pairs[v][1] = Digits[v & 63];
    }
  }
};
// Filled at compile time, so the 8,192 bytes cost no work at run time.
constexpr DigitPairs Pairs;

// Appends to out and leaves what it holds. "Man" is 0x4D616E: the upper 12 bits, 0x4D6, give "TW"
// and the lower, 0x16E, give "Fu".
void AppendBase64(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Written in place: the pictures are most of the page's bytes.
  const std::size_t at = out.size();
  // Four digits for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8. The pointer is
  // taken after the resize, which may move the buffer.
  out.resize(at + (n + 2) / 3 * 4);
  char* o = out.data() + at;
  std::size_t i = 0;
  // Written as i + 2 < n because n - 2 would wrap round for an input of fewer than two bytes.
  for (; i + 2 < n; i += 3, o += 4) {
    const unsigned v = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
    std::memcpy(o, Pairs.pairs[v >> 12], 2);
    std::memcpy(o + 2, Pairs.pairs[v & 4095], 2);
  }
  // One or two bytes are left, the missing ones counting as zero bits and "=" filling up the
  // group: "M" gives "TQ==", "Ma" gives "TWE=".
  if (i < n) {
    const unsigned v = unsigned{in[i]} << 16 | (i + 1 < n ? unsigned{in[i + 1]} << 8 : 0u);
    o[0] = Digits[v >> 18];
    o[1] = Digits[v >> 12 & 63];
    o[2] = i + 1 < n ? Digits[v >> 6 & 63] : '=';
    o[3] = '=';
  }
}

// Ends inside the open header row, so that WriteHtmlReport can add one heading per caption. The
// content policy blocks every fetch and lets through only what the page carries: data: images,
// inline style and inline script. A font, image or script from elsewhere would not load.
constexpr std::string_view Head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="Vellum">
<title>Vellum Report</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 1em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 .5em; }
#filter { font: inherit; padding: .2em .4em; width: 20em; }
#shown { margin-left: 1em; color: #666; }
table { border-collapse: collapse; margin-top: .8em; }
th, td { border: 1px solid #ccc; padding: .25em .5em; text-align: left; vertical-align: middle; }
th { background: #eee; cursor: pointer; user-select: none; white-space: nowrap; position: sticky; top: 0; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.picture { width: 96px; height: 96px; padding: 2px; text-align: center; }
td.picture img { display: block; margin: auto; }
tr:nth-child(even) td { background: #fafafa; }
</style>
</head>
<body>
<h1>Vellum Report</h1>
<p><input id="filter" type="search" placeholder="Filter rows" aria-label="Filter rows"><span id="shown"></span></p>
<table id="report">
<thead><tr><th title="Click to sort">Picture</th>)";

// Sorting and filtering: a header click sorts by that column (numbers as numbers), a second
// click reverses; the filter keeps the rows whose text holds what is typed, any case.
constexpr std::string_view Tail = R"(</tbody>
</table>
<script>
(function () {
  var table = document.getElementById("report");
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
  var filter = document.getElementById("filter");
  var shown = document.getElementById("shown");
  function key(row, c) {
    var cell = row.cells[c];
    return cell.hasAttribute("data-key") ? cell.getAttribute("data-key") : cell.textContent;
  }
  function compare(a, b) {
    if (a !== "" && b !== "" && isFinite(a) && isFinite(b)) return Number(a) - Number(b);
    return a.localeCompare(b, undefined, { numeric: true, sensitivity: "base" });
  }
  heads.forEach(function (th, c) {
    th.addEventListener("click", function () {
      var down = th.getAttribute("aria-sort") === "ascending";
      heads.forEach(function (h) { h.removeAttribute("aria-sort"); });
      th.setAttribute("aria-sort", down ? "descending" : "ascending");
      rows.sort(function (a, b) { var r = compare(key(a, c), key(b, c)); return down ? -r : r; });
      rows.forEach(function (r) { body.appendChild(r); });
    });
  });
  function count() {
    var n = rows.filter(function (r) { return !r.hidden; }).length;
    shown.textContent = n + " of " + rows.length + " rows";
  }
  filter.addEventListener("input", function () {
    var wanted = filter.value.toLowerCase();
    rows.forEach(function (r) { r.hidden = r.textContent.toLowerCase().indexOf(wanted) < 0; });
    count();
  });
  count();
})();
</script>
</body>
</html>
)";

}  // namespace

// Builds the page in one buffer that is emptied for each row and written out row by row, so memory
// holds one block of pictures and one row's text. Without records the page still has its headings
// and an empty table body.
void WriteHtmlReport(const Files& files, const RowPictureSource& pictures, ByteSink& sink) {
  ListingRows rows(files);
  std::string out(Head);
  for (const std::string& caption : rows.Captions()) {
    out += "<th title=\"Click to sort\">";
    AppendEscaped(out, caption);
    out += "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  sink.Write(out);
  const std::size_t count = files.Count();
  // Small blocks: the rows are written as their pictures come, not a long block after them.
  constexpr std::size_t Block = 32;
  std::vector<std::string> block;
  for (std::size_t i = 1; i <= count; ++i) {
    // Runs at rows 1, 33, 65 and so on; the assignment drops the previous block's pictures. An
    // unset source must not be called, as an empty std::function throws, so it gives an empty
    // block.
    if ((i - 1) % Block == 0)
      block = pictures ? pictures(files, i, Block) : std::vector<std::string>{};
    // The source may return fewer pictures than asked for; a row beyond them has none. Row 34
    // reads slot 1 of the second block. The pointer is good only until the block is replaced.
    const std::string* png = (i - 1) % Block < block.size() ? &block[(i - 1) % Block] : nullptr;
    out.clear();
    const bool picture = png && !png->empty();
    // The picture cell has no text to sort by, so data-key gives the page's script 1 or 0 instead,
    // and a click on that heading groups the rows with a picture.
    out +=
        picture
            ? "<tr><td class=\"picture\" data-key=\"1\"><img alt=\"\" src=\"data:image/png;base64,"
            : "<tr><td class=\"picture\" data-key=\"0\">";
    if (picture) {
      // Base64 digits include no quote or markup character, so they go into the attribute
      // unescaped.
      AppendBase64(out, *png);
      out += "\">";
    }
    out += "</td>";
    // The picture source counts rows from 1, ListingRows from 0.
    for (const CellView& cell : rows.Row(i - 1)) {
      out += "<td>";
      if (cell.kind == CellView::Kind::Number) {
        out += NumberText(cell.number);
      } else {
        AppendEscaped(out, cell.text);
      }
      out += "</td>";
    }
    out += "</tr>\n";
    sink.Write(out);
  }
  // Has to come last: it closes the table body, and its script collects the rows once, when it
  // runs, so it would miss any row after it.
  sink.Write(Tail);
}

}  // namespace vellum
