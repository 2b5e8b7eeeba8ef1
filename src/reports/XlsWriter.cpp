// BIFF8 records for the workbook engine's workbooks, written into a compound file with libgsf.
#include "reports/XlsWriter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Error.h"
#include "core/Text.h"
#include "reports/GsfLibrary.h"
#include "reports/Workbook.h"
#include "reports/XlsDrawing.h"
#include "reports/XlsRecords.h"

namespace vellum {
namespace {

using namespace xls;

// The number formats whose text depends on the locale; the format wants them stored
// (these are the United States ones).
struct LocaleFormat {
  std::uint16_t index;
  const char* text;
};
constexpr LocaleFormat LocaleFormats[] = {
    {5, R"("$"#,##0_);\("$"#,##0\))"},
    {6, R"("$"#,##0_);[Red]\("$"#,##0\))"},
    {7, R"("$"#,##0.00_);\("$"#,##0.00\))"},
    {8, R"("$"#,##0.00_);[Red]\("$"#,##0.00\))"},
    {42, R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))"},
    {41, R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
    {44, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
    {43, R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))"},
};

constexpr std::size_t MaxRecordData = 8224;
constexpr std::uint16_t BIFF8 = 0x0600;
constexpr std::uint16_t BofWorkbookGlobals = 0x0005;
constexpr std::uint16_t BofWorksheet = 0x0010;
constexpr std::uint16_t CodePageUtf16 = 1200;
constexpr std::uint16_t DefaultCellXf = 15;  // the format wants the cell default at index 15
// Written only into workbooks holding dates: the date cells' XF and its number format.
constexpr std::uint16_t DateCellXf = 16;
constexpr std::uint16_t DateFormatIndex = 164;  // the first index of a workbook's own formats
constexpr std::string_view DateFormatText = "yyyy-mm-dd hh:mm:ss";
constexpr std::uint8_t BuiltInFilterDatabase = 0x0D;
constexpr std::uint8_t PtgArea3d = 0x3B;
constexpr int RowBlock = 32;
// Excel does not read a workbook stream kept in the compound file's mini stream.
constexpr std::size_t MinWorkbookStream = 4096;
// The root storage's class: an Excel workbook.
constexpr guint8 ExcelSheetClsid[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

bool NeedsHighBytes(const std::u16string& units) {
  return std::any_of(units.begin(), units.end(), [](char16_t u) { return u > 0xFF; });
}

// Code units from..from+count, one byte each (all below 0x100) or two.
void PutUnits(std::string& s, const std::u16string& units, std::size_t from, std::size_t count,
              bool high) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (high) {
      Put16(s, units[i]);
    } else {
      Put8(s, units[i]);
    }
  }
}

// A text with a one-byte length (font and sheet names).
void PutShortString(std::string& s, const std::string& utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  if (units.size() > 255) units.resize(255);
  const bool high = NeedsHighBytes(units);
  Put8(s, static_cast<unsigned>(units.size()));
  Put8(s, high ? 1 : 0);
  PutUnits(s, units, 0, units.size(), high);
}

std::string Bof(std::uint16_t kind) {
  std::string d;
  Put16(d, BIFF8);
  Put16(d, kind);
  Put16(d, 0x0DBB);  // build
  Put16(d, 0x07CC);  // year
  Put32(d, 0);
  Put32(d, 0x00000006);  // lowest version that can read it: BIFF8
  return d;
}

std::string U16(unsigned v) {
  std::string d;
  Put16(d, v);
  return d;
}

std::string Font() {
  std::string d;
  Put16(d, 200);     // 10 points, in twips
  Put16(d, 0);       // no bold, italic, ...
  Put16(d, 0x7FFF);  // the window text colour
  Put16(d, 400);     // normal weight
  Put16(d, 0);       // no super-/subscript
  Put8(d, 0);        // no underline
  Put8(d, 2);        // swiss family
  Put8(d, 0);        // ANSI charset
  Put8(d, 0);
  PutShortString(d, "Arial");
  return d;
}

enum class XfKind { NormalStyle, OtherStyle, Cell, DateCell };

std::string Xf(XfKind kind) {
  const bool style = kind == XfKind::NormalStyle || kind == XfKind::OtherStyle;
  std::string d;
  Put16(d, 0);                                               // font 0
  Put16(d, kind == XfKind::DateCell ? DateFormatIndex : 0);  // else "General"
  Put16(d, style ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent, a cell XF Normal
  Put8(d, 0x20);                      // aligned at the bottom
  Put8(d, 0);                         // no rotation
  Put8(d, 0);                         // no indent
  // Normal defines every attribute; the other styles leave them to the cells; a cell takes
  // them from Normal.
  // A date cell's own number format is the one attribute it does not take from Normal.
  Put8(d, kind == XfKind::OtherStyle ? 0xF4 : kind == XfKind::DateCell ? 0x04 : 0x00);
  Put32(d, 0);  // no borders
  Put32(d, 0);
  Put16(d, 0x20C0);  // pattern colours: window text on window background
  return d;
}

struct FilterName {
  int sheetIndex;  // 0-based
  CellArea area;
};

// The shared string table in an SST record and as many CONTINUE records as it needs.
class SstWriter {
 public:
  SstWriter(std::string& stream, std::uint32_t total, std::uint32_t unique)
      : stream_(stream), stringsPerBucket_(std::max<std::uint32_t>(8, unique / 128 + 1)) {
    Put32(data_, total);
    Put32(data_, unique);
    recordStart_ = stream_.size();
  }

  void Add(const std::u16string& units) {
    if (units.size() > MaxCellTextLength) {
      throw Error(ErrorNumber::Overflow,
                  "A text of " + std::to_string(units.size()) +
                      " characters is longer than an Excel 97-2003 cell holds (32,767). "
                      "Save the listing in the Vellum format (*.vlm) instead.");
    }
    const bool high = NeedsHighBytes(units);
    const std::size_t unit = high ? 2 : 1;
    // The length and option byte stay with the first character.
    if (Room() < 3 + (units.empty() ? 0 : unit)) NextRecord();
    if (count_ % stringsPerBucket_ == 0) {
      Put32(buckets_, static_cast<std::uint32_t>(recordStart_ + 4 + data_.size()));
      Put16(buckets_, static_cast<unsigned>(4 + data_.size()));
      Put16(buckets_, 0);
    }
    ++count_;
    Put16(data_, static_cast<unsigned>(units.size()));
    Put8(data_, high ? 1 : 0);
    std::size_t done = 0;
    while (done < units.size()) {
      std::size_t take = std::min(Room() / unit, units.size() - done);
      // A surrogate pair stays in one record, so each part decodes on its own.
      if (take > 0 && done + take < units.size() && units[done + take - 1] >= 0xD800 &&
          units[done + take - 1] <= 0xDBFF) {
        --take;
      }
      if (take == 0) {
        NextRecord();
        Put8(data_, high ? 1 : 0);  // a continued text repeats its option byte
        continue;
      }
      PutUnits(data_, units, done, take, high);
      done += take;
    }
  }

  void Finish() {
    PutRecord(stream_, type_, data_);
    std::string ext;
    Put16(ext, stringsPerBucket_);
    ext += buckets_;
    PutRecord(stream_, rtEXTSST, ext);
  }

 private:
  std::size_t Room() const { return MaxRecordData - data_.size(); }
  void NextRecord() {
    PutRecord(stream_, type_, data_);
    data_.clear();
    type_ = rtCONTINUE;
    recordStart_ = stream_.size();
  }

  std::string& stream_;
  std::uint32_t stringsPerBucket_;
  std::uint16_t type_ = rtSST;
  std::string data_;
  std::size_t recordStart_ = 0;
  std::uint32_t count_ = 0;
  std::string buckets_;
};

// Each distinct text once; every non-empty cell refers to one of them.
struct StringTable {
  std::vector<std::string_view> unique;
  std::vector<std::vector<std::uint32_t>> cellStrings;  // per sheet, cells in row order
  std::uint32_t total = 0;
};

StringTable CollectStrings(const Workbook& workbook) {
  StringTable table;
  std::unordered_map<std::string_view, std::uint32_t> index;
  for (const auto& sheet : workbook.AllSheets()) {
    auto& refs = table.cellStrings.emplace_back();
    const bool numbers = sheet->HasNumbers();
    for (int row = 1; row <= sheet->UsedRows(); ++row) {
      const auto& cells = sheet->Row(row);
      for (std::size_t column = 1; column <= cells.size(); ++column) {
        const std::string& text = cells[column - 1];
        if (text.empty() || (numbers && sheet->Number(row, static_cast<int>(column)))) continue;
        const auto [at, added] =
            index.try_emplace(text, static_cast<std::uint32_t>(table.unique.size()));
        if (added) table.unique.push_back(text);
        refs.push_back(at->second);
        ++table.total;
      }
    }
  }
  return table;
}

struct UsedArea {
  bool empty = true;
  int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;  // 1-based
};

UsedArea FindUsedArea(const Worksheet& sheet) {
  UsedArea used;
  for (int row = 1; row <= sheet.UsedRows(); ++row) {
    const auto& cells = sheet.Row(row);
    for (int column = 1; column <= static_cast<int>(cells.size()); ++column) {
      if (cells[column - 1].empty()) continue;
      if (used.empty) {
        used = {false, row, row, column, column};
      } else {
        used.lastRow = row;
        used.firstColumn = std::min(used.firstColumn, column);
        used.lastColumn = std::max(used.lastColumn, column);
      }
    }
  }
  return used;
}

void WriteCells(std::string& stream, const Worksheet& sheet, const UsedArea& used,
                const std::vector<std::uint32_t>& strings) {
  const bool numbers = sheet.HasNumbers();
  std::size_t next = 0;
  std::string d;
  for (int blockStart = used.firstRow; blockStart <= used.lastRow; blockStart += RowBlock) {
    const int blockEnd = std::min(blockStart + RowBlock - 1, used.lastRow);
    for (int row = blockStart; row <= blockEnd; ++row) {
      const auto& cells = sheet.Row(row);
      int first = 0, last = 0;
      for (int column = 1; column <= static_cast<int>(cells.size()); ++column) {
        if (cells[column - 1].empty()) continue;
        if (first == 0) first = column;
        last = column;
      }
      if (first == 0) continue;
      d.clear();
      Put16(d, row - 1);
      Put16(d, first - 1);
      Put16(d, last);    // one past the last column
      Put16(d, 0x00FF);  // the default height, 12.75 points
      Put16(d, 0);
      Put16(d, 0);
      Put16(d, 0x0100);
      Put16(d, DefaultCellXf);
      PutRecord(stream, rtROW, d);
    }
    for (int row = blockStart; row <= blockEnd; ++row) {
      const auto& cells = sheet.Row(row);
      for (int column = 1; column <= static_cast<int>(cells.size()); ++column) {
        if (cells[column - 1].empty()) continue;
        d.clear();
        Put16(d, row - 1);
        Put16(d, column - 1);
        if (const NumberCell* number = numbers ? sheet.Number(row, column) : nullptr) {
          Put16(d, number->format == NumberFormat::DateTime ? DateCellXf : DefaultCellXf);
          const auto bits = std::bit_cast<std::uint64_t>(number->value);
          Put32(d, static_cast<std::uint32_t>(bits));
          Put32(d, static_cast<std::uint32_t>(bits >> 32));
          PutRecord(stream, rtNUMBER, d);
          continue;
        }
        Put16(d, DefaultCellXf);
        Put32(d, strings[next++]);
        PutRecord(stream, rtLABELSST, d);
      }
    }
  }
}

void WriteSheet(std::string& stream, const Worksheet& sheet, bool active,
                const std::vector<std::uint32_t>& strings, const SheetDrawing& drawing) {
  PutRecord(stream, rtBOF, Bof(BofWorksheet));
  PutRecord(stream, rtCALCMODE, U16(1));  // automatic
  PutRecord(stream, rtCALCCOUNT, U16(100));
  PutRecord(stream, rtCALCREFMODE, U16(1));  // A1 references
  PutRecord(stream, rtCALCITER, U16(0));
  std::string d;
  const auto delta = std::bit_cast<std::uint64_t>(0.001);  // an IEEE double, little-endian
  Put32(d, static_cast<std::uint32_t>(delta));
  Put32(d, static_cast<std::uint32_t>(delta >> 32));
  PutRecord(stream, rtCALCDELTA, d);
  PutRecord(stream, rtCALCSAVERECALC, U16(1));
  PutRecord(stream, rtPRINTROWCOL, U16(0));
  PutRecord(stream, rtPRINTGRID, U16(0));
  PutRecord(stream, rtGRIDSET, U16(1));
  d.assign(8, '\0');
  PutRecord(stream, rtGUTS, d);  // no outline
  d.clear();
  Put16(d, 0);
  Put16(d, 0x00FF);
  PutRecord(stream, rtDEFAULTROWHEIGHT, d);
  PutRecord(stream, rtWSBOOL, U16(0x04C1));  // a worksheet, outline symbols, summaries below
  PutRecord(stream, rtHEADER, {});
  PutRecord(stream, rtFOOTER, {});
  PutRecord(stream, rtHCENTER, U16(0));
  PutRecord(stream, rtVCENTER, U16(0));
  PutRecord(stream, rtDEFCOLWIDTH, U16(8));

  for (int column = 1; column <= MaxSheetColumns; ++column) {
    const auto width = sheet.ColumnWidth(column);
    if (!width) continue;
    d.clear();
    Put16(d, column - 1);
    Put16(d, column - 1);
    Put16(d, static_cast<unsigned>(*width));
    Put16(d, DefaultCellXf);
    Put16(d, 0x0006);  // width set, fitted to the contents
    Put16(d, 0);
    PutRecord(stream, rtCOLINFO, d);
  }

  if (const auto& filter = sheet.AutoFilterArea()) {
    PutRecord(stream, rtAUTOFILTERINFO, U16(filter->lastColumn - filter->firstColumn + 1));
  }

  const UsedArea used = FindUsedArea(sheet);
  d.clear();
  if (used.empty) {
    Put32(d, 0);
    Put32(d, 0);
    Put16(d, 0);
    Put16(d, 0);
  } else {
    Put32(d, used.firstRow - 1);
    Put32(d, used.lastRow);
    Put16(d, used.firstColumn - 1);
    Put16(d, used.lastColumn);
  }
  Put16(d, 0);
  PutRecord(stream, rtDIMENSIONS, d);

  if (!used.empty) WriteCells(stream, sheet, used, strings);
  if (drawing.drawingId != 0) WriteFilterButtons(stream, drawing);

  d.clear();
  // Grid lines, headings, zeros, default header colour, outline symbols; the active sheet is
  // also selected and shown.
  Put16(d, active ? 0x06B6 : 0x00B6);
  Put16(d, 0);
  Put16(d, 0);
  Put16(d, 0x40);
  Put16(d, 0);
  Put16(d, 0);
  Put16(d, 0);
  Put32(d, 0);
  PutRecord(stream, rtWINDOW2, d);

  const CellArea& selection = sheet.Selection();
  d.clear();
  Put8(d, 3);  // the only pane
  Put16(d, selection.firstRow - 1);
  Put16(d, selection.firstColumn - 1);
  Put16(d, 0);
  Put16(d, 1);
  Put16(d, selection.firstRow - 1);
  Put16(d, selection.lastRow - 1);
  Put8(d, selection.firstColumn - 1);
  Put8(d, selection.lastColumn - 1);
  PutRecord(stream, rtSELECTION, d);

  PutRecord(stream, rtEOF, {});
}

}  // namespace

std::string WorkbookStream(const Workbook& workbook) {
  const auto& sheets = workbook.AllSheets();
  const int activeIndex = std::max(workbook.ActiveSheetIndex(), 1) - 1;
  const StringTable strings = CollectStrings(workbook);

  std::string stream;
  PutRecord(stream, rtBOF, Bof(BofWorkbookGlobals));
  PutRecord(stream, rtINTERFACEHDR, U16(CodePageUtf16));
  PutRecord(stream, rtMMS, U16(0));
  PutRecord(stream, rtINTERFACEEND, {});
  std::string d;
  Put16(d, 6);
  Put8(d, 0);
  d += "Vellum";
  d.resize(112, ' ');  // the user name, padded to the record's fixed size
  PutRecord(stream, rtWRITEACCESS, d);
  PutRecord(stream, rtCODEPAGE, U16(CodePageUtf16));
  PutRecord(stream, rtDSF, U16(0));
  d.clear();
  for (std::size_t i = 1; i <= sheets.size(); ++i) Put16(d, static_cast<unsigned>(i));
  PutRecord(stream, rtRRTABID, d);
  for (const auto type : {rtWINPROTECT, rtPROTECT, rtPASSWORD, rtPROT4REV, rtPROT4REVPASS}) {
    PutRecord(stream, type, U16(0));  // no protection
  }

  d.clear();
  Put16(d, 0);
  Put16(d, 0);
  Put16(d, 0x4000);
  Put16(d, 0x2000);
  Put16(d, 0x0038);  // scroll bars and sheet tabs shown
  Put16(d, activeIndex);
  Put16(d, 0);
  Put16(d, 1);  // one sheet selected
  Put16(d, 0x0258);
  PutRecord(stream, rtWINDOW1, d);
  PutRecord(stream, rtBACKUP, U16(0));
  PutRecord(stream, rtHIDEOBJ, U16(0));
  PutRecord(stream, rtDATEMODE, U16(0));
  PutRecord(stream, rtCALCPRECISION, U16(1));
  PutRecord(stream, rtREFRESHALL, U16(0));
  PutRecord(stream, rtBOOKBOOL, U16(0));

  // Font index 4 does not exist in the format, so five records give the indexes 0-3 and 5.
  const std::string font = Font();
  for (int i = 0; i < 5; ++i) PutRecord(stream, rtFONT, font);
  const bool dates = std::any_of(sheets.begin(), sheets.end(),
                                 [](const auto& sheet) { return sheet->HasDates(); });
  auto putFormat = [&](std::uint16_t index, std::string_view text) {
    d.clear();
    Put16(d, index);
    Put16(d, static_cast<unsigned>(text.size()));
    Put8(d, 0);
    d += text;
    PutRecord(stream, rtFORMAT, d);
  };
  for (const auto& format : LocaleFormats) putFormat(format.index, format.text);
  if (dates) putFormat(DateFormatIndex, DateFormatText);
  // Fifteen style XFs, then the default cell XF (and the date cells' XF).
  PutRecord(stream, rtXF, Xf(XfKind::NormalStyle));
  for (int i = 1; i < 15; ++i) PutRecord(stream, rtXF, Xf(XfKind::OtherStyle));
  PutRecord(stream, rtXF, Xf(XfKind::Cell));
  if (dates) PutRecord(stream, rtXF, Xf(XfKind::DateCell));
  d.clear();
  Put16(d, 0x8000);  // built-in style of XF 0
  Put8(d, 0);        // Normal
  Put8(d, 0xFF);
  PutRecord(stream, rtSTYLE, d);
  PutRecord(stream, rtUSESELFS, U16(0));

  std::vector<std::size_t> sheetOffsets;
  for (const auto& sheet : sheets) {
    d.clear();
    Put32(d, 0);  // patched once the sheet's position is known
    Put8(d, 0);   // visible
    Put8(d, 0);   // worksheet
    PutShortString(d, sheet->Name());
    sheetOffsets.push_back(stream.size() + 4);
    PutRecord(stream, rtBOUNDSHEET, d);
  }

  d.clear();
  Put16(d, 1);  // United States
  Put16(d, 1);
  PutRecord(stream, rtCOUNTRY, d);

  std::vector<FilterName> filters;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (const auto& area = sheets[i]->AutoFilterArea()) {
      filters.push_back({static_cast<int>(i), *area});
    }
  }
  if (!filters.empty()) {
    d.clear();
    Put16(d, static_cast<unsigned>(sheets.size()));
    Put16(d, 0x0401);  // this workbook
    PutRecord(stream, rtSUPBOOK, d);
    d.clear();
    Put16(d, static_cast<unsigned>(filters.size()));
    for (const auto& f : filters) {
      Put16(d, 0);
      Put16(d, f.sheetIndex);
      Put16(d, f.sheetIndex);
    }
    PutRecord(stream, rtEXTERNSHEET, d);
    for (std::size_t x = 0; x < filters.size(); ++x) {
      const auto& f = filters[x];
      d.clear();
      Put16(d, 0x0021);  // hidden, built-in
      Put8(d, 0);
      Put8(d, 1);    // the built-in name is one code
      Put16(d, 11);  // formula size
      Put16(d, 0);
      Put16(d, f.sheetIndex + 1);  // local to its sheet
      Put32(d, 0);
      Put8(d, 0);
      Put8(d, BuiltInFilterDatabase);
      Put8(d, PtgArea3d);
      Put16(d, static_cast<unsigned>(x));
      Put16(d, f.area.firstRow - 1);
      Put16(d, f.area.lastRow - 1);
      Put16(d, f.area.firstColumn - 1);  // absolute references
      Put16(d, f.area.lastColumn - 1);
      PutRecord(stream, rtNAME, d);
    }
  }

  const std::vector<SheetDrawing> drawings = PlanDrawings(workbook);
  WriteDrawingGroup(stream, drawings);

  SstWriter sst(stream, strings.total, static_cast<std::uint32_t>(strings.unique.size()));
  for (const auto text : strings.unique) sst.Add(Utf8ToUtf16(text));
  sst.Finish();
  PutRecord(stream, rtEOF, {});

  for (std::size_t i = 0; i < sheets.size(); ++i) {
    Patch32(stream, sheetOffsets[i], static_cast<std::uint32_t>(stream.size()));
    WriteSheet(stream, *sheets[i], static_cast<int>(i) == activeIndex, strings.cellStrings[i],
               drawings[i]);
  }
  if (stream.size() < MinWorkbookStream) stream.resize(MinWorkbookStream, '\0');
  return stream;
}

std::string XlsFileBytes(const Workbook& workbook) {
  const std::string stream = WorkbookStream(workbook);

  const GsfLibrary& gsf = Gsf();
  // GObject's checked casts would bind GObject at start; these types derive singly, so the
  // pointers are the same.
  GsfOutput* memory = gsf.outputMemoryNew();
  GsfOutfile* ole = gsf.outfileMsoleNew(memory);
  bool ok = ole != nullptr;
  if (ok) {
    gsf.outfileMsoleSetClassId(reinterpret_cast<GsfOutfileMSOle*>(ole), ExcelSheetClsid);
    GsfOutput* child = gsf.outfileNewChild(ole, "Workbook", FALSE);
    ok = child != nullptr &&
         gsf.outputWrite(child, stream.size(), reinterpret_cast<const guint8*>(stream.data()));
    if (child != nullptr) {
      ok = gsf.outputClose(child) && ok;
      gsf.objectUnref(child);
    }
    ok = gsf.outputClose(reinterpret_cast<GsfOutput*>(ole)) && ok;
    gsf.objectUnref(ole);
  }
  std::string bytes;
  if (ok) {
    const guint8* data = gsf.outputMemoryGetBytes(reinterpret_cast<GsfOutputMemory*>(memory));
    const gsf_off_t size = gsf.outputSize(memory);
    if (data != nullptr && size > 0) {
      bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    } else {
      ok = false;
    }
  }
  std::string reason;
  if (const GError* error = gsf.outputError(memory)) reason = std::string(": ") + error->message;
  if (!gsf.outputIsClosed(memory)) gsf.outputClose(memory);
  gsf.objectUnref(memory);
  if (!ok) {
    throw Error(ErrorNumber::PathFileAccess, "Cannot build the workbook file" + reason);
  }
  return bytes;
}

}  // namespace vellum
