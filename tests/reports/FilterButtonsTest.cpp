// The AutoFilter's drop-down buttons: the drawing layer records, walked by their own lengths.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TestGlobals.h"
#include "XlsTestSupport.h"
#include "reports/ExcelReport.h"
#include "reports/Workbook.h"
#include "reports/XlsWriter.h"

namespace vellum::test {
namespace {

// Reads a little-endian number of one to four bytes, taking the highest byte first and shifting:
// 85 00 gives 0x0085. A read past the end marks the test as failed and returns 0, so the walkers
// below can go on without touching memory outside the string.
std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  EXPECT_LE(at + size, bytes.size()) << "read past the end at " << at;
  if (at + size > bytes.size()) return 0;
  std::uint32_t v = 0;
  for (int k = size - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

// A record without its 4-byte header; offsets used on data therefore count from the start of the
// body.
struct Biff {
  std::uint16_t type;
  std::string data;
};

// One substream: from its BOF to its EOF.
std::vector<Biff> Substream(const std::string& stream, std::size_t at) {
  std::vector<Biff> records;
  // If a size reaches past the end, substr shortens the data and the next position ends the loop.
  // A start beyond the stream gives an empty list.
  while (at + 4 <= stream.size()) {
    const auto type = static_cast<std::uint16_t>(Le(stream, at, 2));
    const auto size = Le(stream, at + 2, 2);
    records.push_back({type, stream.substr(at + 4, size)});
    at += 4 + size;
    // The closing record is kept as the last element. Stopping here matters, because another
    // sheet's records may follow in the same stream.
    if (type == 0x000A) break;
  }
  return records;
}

// Opens the saved file as an OLE container in memory and returns its "Workbook" stream. The result
// is empty when the file is no such container or lacks that stream, and the tests then fail on
// their sheet counts.
std::string WorkbookStreamOf(const fs::path& xls) {
  const std::string file = ReadAll(xls);
  // FALSE leaves the buffer with this function: libgsf reads from file and does not free it, so
  // file must outlive the input.
  GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()),
                                         static_cast<gsf_off_t>(file.size()), FALSE);
  GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
  std::string stream;
  if (ole != nullptr) {
    if (GsfInput* child = gsf_infile_child_by_name(ole, "Workbook")) {
      stream.resize(static_cast<std::size_t>(gsf_input_size(child)));
      gsf_input_read(child, stream.size(), reinterpret_cast<guint8*>(stream.data()));
      g_object_unref(child);
    }
    g_object_unref(ole);
  }
  g_object_unref(input);
  return stream;
}

// An Office Art record: header fields and where its body lies in the bytes walked.
struct Art {
  unsigned version, instance;
  std::uint16_t type;
  std::size_t body, length;
};

// Decodes the 8-byte header: a word with the version in its low 4 bits and the instance in the
// upper 12, then the type and the body's length. A first word of 0x0C92 gives version 2 and
// instance 0xC9.
Art ArtAt(const std::string& bytes, std::size_t at) {
  const auto vi = Le(bytes, at, 2);
  return {vi & 0xF, vi >> 4, static_cast<std::uint16_t>(Le(bytes, at + 2, 2)), at + 8,
          Le(bytes, at + 4, 4)};
}

// The children of a container, which must fill it exactly.
std::vector<Art> Children(const std::string& bytes, const Art& container) {
  std::vector<Art> children;
  std::size_t at = container.body;
  const std::size_t end = container.body + container.length;
  // Goes one level deep: grandchildren stay inside their parent's body and take another call. Each
  // step moves at least the 8 header bytes, so the loop ends even with a length of 0.
  while (at < end) {
    children.push_back(ArtAt(bytes, at));
    at = children.back().body + children.back().length;
  }
  EXPECT_EQ(at, end) << "children overrun container " << std::hex << container.type;
  return children;
}

// One block of shape ids: the drawing it belongs to and how many of its ids are taken.
struct Cluster {
  std::uint32_t drawing, used;
};
// The workbook-wide part of the drawing layer. All numbers stay 0 when the globals hold no such
// record, which is how the test without a filter recognises the absence.
struct DrawingGroup {
  int records = 0;
  std::uint32_t spidMax = 0, cidcl = 0, shapesSaved = 0, drawingsSaved = 0;
  std::vector<Cluster> clusters;
};

// Looks for the drawing group among the globals, counts its records so that a duplicate shows up,
// and takes the totals and the id clusters from the atom inside it.
DrawingGroup ReadDrawingGroup(const std::vector<Biff>& globals) {
  DrawingGroup group;
  for (const auto& r : globals) {
    if (r.type != 0x00EB) continue;
    ++group.records;
    const Art dgg = ArtAt(r.data, 0);
    EXPECT_EQ(dgg.type, 0xF000);
    EXPECT_EQ(dgg.version, 0xFu);
    EXPECT_EQ(dgg.body + dgg.length, r.data.size());
    for (const Art& child : Children(r.data, dgg)) {
      if (child.type != 0xF006) continue;
      group.spidMax = Le(r.data, child.body, 4);
      group.cidcl = Le(r.data, child.body + 4, 4);
      group.shapesSaved = Le(r.data, child.body + 8, 4);
      group.drawingsSaved = Le(r.data, child.body + 12, 4);
      // cidcl is one more than the number of clusters stored: with cidcl 2 the atom has 16 fixed
      // bytes and one 8-byte cluster, 24 in all.
      EXPECT_EQ(child.length, 16 + 8 * (group.cidcl - 1));
      for (std::size_t at = child.body + 16; at < child.body + child.length; at += 8) {
        group.clusters.push_back({Le(r.data, at, 4), Le(r.data, at + 4, 4)});
      }
    }
  }
  return group;
}

struct Button {
  std::uint32_t shapeId;
  unsigned shapeType, shapeFlags;
  // The cells at the left, top, right and bottom of the button, counted from 0.
  int colL, rwT, colR, rwB;
  std::map<unsigned, std::uint32_t> properties;
};
struct Control {
  unsigned objectType, id, flags;
  std::vector<unsigned> subrecords;
  unsigned listType = 0;
  // Length of the whole object record's data, with the headers of its subrecords.
  std::size_t size;
};
// What ReadSheetDrawing gathers from one sheet. The two flags start as true and turn false at the
// first exception, so a sheet without a drawing reports true for both; the counts tell whether
// there was one.
struct SheetDrawing {
  int drawingRecords = 0;
  bool objAfterEachDrawing = true;
  unsigned drawingId = 0;
  std::uint32_t shapes = 0, lastShapeId = 0;
  std::uint32_t groupShapeId = 0;
  unsigned groupFlags = 0;
  std::vector<Button> buttons;
  std::vector<Control> controls;
  bool recordsEndWithShapes = true;
};

// Works in two passes. The first joins the bodies of the drawing records and decodes the object
// records between them; the second walks the joined bytes as one tree, since a container opened in
// the first record extends over the later ones.
SheetDrawing ReadSheetDrawing(const std::vector<Biff>& sheet) {
  SheetDrawing drawing;
  std::string art;  // the MSODRAWING bodies joined: one Office Art stream
  std::set<std::size_t> recordEnds;
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    const auto& r = sheet[i];
    if (r.type == 0x00EC) {
      ++drawing.drawingRecords;
      art += r.data;
      // Record ends are kept as positions in the joined bytes, the same scale as the shape
      // positions compared with them below.
      recordEnds.insert(art.size());
      if (i + 1 >= sheet.size() || sheet[i + 1].type != 0x005D) drawing.objAfterEachDrawing = false;
    } else if (r.type == 0x005D) {
      // The common object data comes first in the record: after its 4-byte header lie the object
      // type, the id and the flags, two bytes each.
      Control c{static_cast<unsigned>(Le(r.data, 4, 2)),
                static_cast<unsigned>(Le(r.data, 6, 2)),
                static_cast<unsigned>(Le(r.data, 8, 2)),
                {},
                0,
                r.data.size()};
      for (std::size_t at = 0; at + 4 <= r.data.size();) {
        const unsigned ft = Le(r.data, at, 2), cb = Le(r.data, at + 2, 2);
        c.subrecords.push_back(ft);
        // Subrecord 0 closes the list. It is recorded before the loop stops, so the expected
        // sequence ends in 0x00.
        if (ft == 0x0000) break;
        if (ft == 0x0013) {  // list data: cbFContinued is a bound, not the length
          c.listType = Le(r.data, at + 10, 2);
          // Steps over the 4 header bytes and a fixed body of 16. Using cb here would miss the
          // closing subrecord.
          at += 4 + 16;
          continue;
        }
        at += 4 + cb;
      }
      drawing.controls.push_back(c);
    }
  }
  if (art.empty()) return drawing;

  const Art dg = ArtAt(art, 0);
  EXPECT_EQ(dg.type, 0xF002);
  EXPECT_EQ(dg.body + dg.length, art.size()) << "the drawing's length spans all its records";
  for (const Art& part : Children(art, dg)) {
    // The drawing's own atom: its instance is the drawing's id, and its body holds the number of
    // shapes and the last shape id.
    if (part.type == 0xF008) {
      drawing.drawingId = part.instance;
      drawing.shapes = Le(art, part.body, 4);
      drawing.lastShapeId = Le(art, part.body + 4, 4);
      continue;
    }
    EXPECT_EQ(part.type, 0xF003);
    const auto containers = Children(art, part);
    for (std::size_t k = 0; k < containers.size(); ++k) {
      EXPECT_EQ(containers[k].type, 0xF004);
      const auto atoms = Children(art, containers[k]);
      // The first container describes the group that holds the buttons, not a button. It is stored
      // apart, so buttons has one entry less than there are containers.
      if (k == 0) {  // the group itself
        EXPECT_EQ(atoms.size(), 2u);
        EXPECT_EQ(atoms.at(0).type, 0xF009);
        EXPECT_EQ(atoms.at(1).type, 0xF00A);
        drawing.groupShapeId = Le(art, atoms.at(1).body, 4);
        drawing.groupFlags = Le(art, atoms.at(1).body + 4, 4);
        continue;
      }
      // Starts from zeros, so an atom missing from the shape leaves zero fields that ExpectButtons
      // then compares.
      Button b{};
      std::vector<std::uint16_t> types;
      for (const Art& a : atoms) {
        types.push_back(a.type);
        if (a.type == 0xF00A) {
          b.shapeType = a.instance;
          b.shapeId = Le(art, a.body, 4);
          b.shapeFlags = Le(art, a.body + 4, 4);
        } else if (a.type == 0xF00B) {
          // The instance gives the number of properties, each a 2-byte id followed by a 4-byte
          // value. The exact length also rules out extra data behind the table.
          EXPECT_EQ(a.length, 6 * a.instance);
          for (unsigned p = 0; p < a.instance; ++p) {
            b.properties[Le(art, a.body + 6 * p, 2)] = Le(art, a.body + 6 * p + 2, 4);
          }
        } else if (a.type == 0xF010) {
          // A flags word and four pairs of cell and offset within the cell: 2 + 4 * 4 = 18 bytes.
          // The columns stand at 2 and 10, the rows at 6 and 14; the offsets between them are not
          // read.
          EXPECT_EQ(a.length, 18u);
          b.colL = Le(art, a.body + 2, 2);
          b.rwT = Le(art, a.body + 6, 2);
          b.colR = Le(art, a.body + 10, 2);
          b.rwB = Le(art, a.body + 14, 2);
        }
      }
      EXPECT_EQ(types, (std::vector<std::uint16_t>{0xF00A, 0xF00B, 0xF010, 0xF011}));
      // Each record stops right after a shape's client data, where its OBJ comes in.
      if (!recordEnds.count(containers[k].body + containers[k].length)) {
        drawing.recordsEndWithShapes = false;
      }
      drawing.buttons.push_back(b);
    }
  }
  return drawing;
}

class FilterButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override { ResetGlobals(); }
  TempTree dir_;
};

struct Substreams {
  std::vector<Biff> globals;
  std::vector<std::vector<Biff>> sheets;
};

// Follows the sheet entries of the globals, whose first four bytes say where each sheet starts.
// The sheets come out in the order of these entries, so sheets[0] is the workbook's first.
Substreams Split(const std::string& stream) {
  Substreams w;
  w.globals = Substream(stream, 0);
  for (const auto& r : w.globals) {
    if (r.type == 0x0085) w.sheets.push_back(Substream(stream, Le(r.data, 0, 4)));
  }
  return w;
}

// Checks one sheet's drawing against itself and against the workbook's totals. The row and
// firstColumn count from 0, and columns is the number of filtered columns.
void ExpectButtons(const SheetDrawing& d, unsigned drawingId, int row, int firstColumn, int columns,
                   const DrawingGroup& group) {
  EXPECT_EQ(d.drawingId, drawingId);
  // One drawing record per button, although there is one shape more: the group travels in the
  // first button's record.
  EXPECT_EQ(d.drawingRecords, columns);
  EXPECT_TRUE(d.objAfterEachDrawing);
  EXPECT_TRUE(d.recordsEndWithShapes);
  EXPECT_EQ(d.shapes, static_cast<std::uint32_t>(columns) + 1);
  EXPECT_EQ(d.groupFlags, 0x0005u);  // group, patriarch
  // The group's id goes in with those of the buttons. For drawing 1 with nine columns there must
  // be ten different ids, the lowest being 1 * 1024 = 1024.
  std::set<std::uint32_t> ids{d.groupShapeId};
  // The loop below indexes buttons, so a wrong count has to stop this function here.
  ASSERT_EQ(d.buttons.size(), static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    SCOPED_TRACE("button " + std::to_string(i));
    const Button& b = d.buttons[i];
    EXPECT_EQ(b.shapeType, 0xC9u);
    EXPECT_EQ(b.shapeFlags, 0x0A00u);  // anchored, typed
    ids.insert(b.shapeId);
    EXPECT_EQ(b.colL, firstColumn + i);
    // The right and bottom edges lie at the start of the next column and row, so the button's
    // anchor covers exactly one header cell.
    EXPECT_EQ(b.colR, firstColumn + i + 1);
    EXPECT_EQ(b.rwT, row);
    EXPECT_EQ(b.rwB, row + 1);
    EXPECT_EQ(b.properties.at(0x007F), 0x01040104u);
    EXPECT_EQ(b.properties.at(0x03BF), 0x000A0000u);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(columns) + 1) << "shape ids are unique";
  // The drawing's ids lie in its own cluster, below the workbook's maximum.
  EXPECT_EQ(*ids.begin(), drawingId * 1024);
  EXPECT_EQ(*ids.rbegin(), d.lastShapeId);
  EXPECT_LT(d.lastShapeId, group.spidMax);
  // Stays false when no cluster names this drawing; otherwise its count of used ids must equal the
  // sheet's shape count, the group included.
  bool clustered = false;
  for (const auto& c : group.clusters) {
    if (c.drawing == drawingId) clustered = c.used == d.shapes;
  }
  EXPECT_TRUE(clustered) << "cluster of drawing " << drawingId;

  ASSERT_EQ(d.controls.size(), static_cast<std::size_t>(columns));
  std::set<unsigned> objectIds;
  for (const Control& c : d.controls) {
    EXPECT_EQ(c.objectType, 0x0014u);
    EXPECT_EQ(c.flags, 0x2101u);
    EXPECT_EQ(c.subrecords, (std::vector<unsigned>{0x15, 0x0C, 0x13, 0x00}));
    EXPECT_EQ(c.listType, 0x0301u);  // an AutoFilter's list
    // The four subrecords with their headers take 22 + 24 + 20 + 4 = 70 bytes.
    EXPECT_EQ(c.size, 70u);
    objectIds.insert(c.id);
  }
  // Object ids are a numbering apart from the shape ids: they must differ within the sheet, and 0
  // must not occur.
  EXPECT_EQ(objectIds.size(), static_cast<std::size_t>(columns));
  EXPECT_EQ(objectIds.count(0), 0u);
}

TEST_F(FilterButtonsTest, TheReportSheetHasOneButtonPerColumnInTheHeaderRow) {
  AllFiles = Collection(
      {{"Camera", "Camera.ipt", "/cad/", "False", "UpToDateHealth", "False", "2016", "2016", "{A}"},
       {"Bolt", "Bolt.ipt", "/cad/", "False", "UpToDateHealth", "True", "2016", "2017", "{B}"}});
  const fs::path file = fs::path(dir_.Root()) / "report.xls";
  WriteExcelReport(file);
  const Substreams w = Split(WorkbookStreamOf(file));
  ASSERT_EQ(w.sheets.size(), 2u);

  const DrawingGroup group = ReadDrawingGroup(w.globals);
  EXPECT_EQ(group.records, 1);
  // One cluster plus one; the ten shapes below are the nine buttons and their group.
  EXPECT_EQ(group.cidcl, 2u);
  EXPECT_EQ(group.drawingsSaved, 1u);
  EXPECT_EQ(group.shapesSaved, 10u);
  // after the names, before the shared strings
  std::vector<std::uint16_t> order;
  for (const auto& r : w.globals) {
    if (r.type == 0x0018 || r.type == 0x00EB || r.type == 0x00FC) order.push_back(r.type);
  }
  EXPECT_EQ(order, (std::vector<std::uint16_t>{0x0018, 0x00EB, 0x00FC}));

  EXPECT_EQ(ReadSheetDrawing(w.sheets[0]).drawingRecords, 0);
  const SheetDrawing report = ReadSheetDrawing(w.sheets[1]);
  ExpectButtons(report, 1, 0, 0, 9, group);
  // the drawing lies between the cells and the window settings
  std::vector<std::uint16_t> kinds;
  for (const auto& r : w.sheets[1]) {
    if (r.type == 0x00FD || r.type == 0x00EC || r.type == 0x023E) {
      // Runs of the same type shrink to one entry, and types outside the three, such as the object
      // records, are passed over. A cell record after the drawing would add a second 0x00FD and
      // fail the comparison.
      if (kinds.empty() || kinds.back() != r.type) kinds.push_back(r.type);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::uint16_t>{0x00FD, 0x00EC, 0x023E}));
}

TEST_F(FilterButtonsTest, TheFilterRangeAndTheDropDownCountCoverAllNineColumns) {
  AllFiles = Collection({{"Camera", "Camera.ipt", "/cad/", "False", "UpToDateHealth", "False",
                          "2016", "2016", "{A}"}});
  const fs::path file = fs::path(dir_.Root()) / "report.xls";
  WriteExcelReport(file);
  const Substreams w = Split(WorkbookStreamOf(file));
  ASSERT_EQ(w.sheets.size(), 2u);
  // _FilterDatabase: a built-in name whose formula is one area, columns at offsets 23 and 25.
  int names = 0;
  for (const auto& r : w.globals) {
    if (r.type != 0x0018) continue;
    ++names;
    // Fixes the layout the offsets below rely on: the one-byte name at 15, then the formula of 11
    // bytes from 16 to the end.
    ASSERT_EQ(r.data.size(), 27u);
    EXPECT_EQ(Le(r.data, 15, 1), 0x0Du);
    EXPECT_EQ(Le(r.data, 16, 1), 0x3Bu);
    EXPECT_EQ(Le(r.data, 19, 2), 0u);  // header row
    EXPECT_EQ(Le(r.data, 21, 2), 1u);  // the record
    EXPECT_EQ(Le(r.data, 23, 2), 0u);
    EXPECT_EQ(Le(r.data, 25, 2), 8u);
  }
  EXPECT_EQ(names, 1);
  // AUTOFILTERINFO: one drop-down per column of that range.
  int infos = 0;
  for (const auto& r : w.sheets[1]) {
    if (r.type != 0x009D) continue;
    ++infos;
    ASSERT_EQ(r.data.size(), 2u);
    // Columns 0 to 8 make 8 - 0 + 1 = 9 drop-downs. This count is stored apart from the range, so
    // the two have to agree.
    EXPECT_EQ(Le(r.data, 0, 2), 9u);
  }
  EXPECT_EQ(infos, 1);
  for (const auto& r : w.sheets[0]) EXPECT_NE(r.type, 0x009D);
}

TEST_F(FilterButtonsTest, PropertyColumnsGetTheirOwnButtonsAndFilterColumns) {
  AllFiles = Collection({{"Camera", "Camera.ipt", "/cad/", "False", "UpToDateHealth", "False",
                          "2016", "2016", "{A}"}});
  AllFiles->SetPropertyColumns({"Part Number", "Mass", "Vendor"});
  // The last column has no value in any record: its header alone keeps it in the filter.
  AllFiles->Item(1)->SetProperties({PropertyCell{PropertyCell::Kind::Text, "P-1", 0},
                                    PropertyCell{PropertyCell::Kind::Number, "2.5", 2.5},
                                    std::nullopt});
  const fs::path file = fs::path(dir_.Root()) / "report.xls";
  WriteExcelReport(file);
  const Substreams w = Split(WorkbookStreamOf(file));
  ASSERT_EQ(w.sheets.size(), 2u);
  for (const auto& r : w.globals) {
    if (r.type == 0x0018) {
      // Nine fixed and three property columns make twelve; counted from 0, the last is 11.
      EXPECT_EQ(Le(r.data, 25, 2), 11u);  // the filter's last column, L
    }
  }
  for (const auto& r : w.sheets[1]) {
    if (r.type == 0x009D) {
      EXPECT_EQ(Le(r.data, 0, 2), 12u);
    }
  }
  const DrawingGroup group = ReadDrawingGroup(w.globals);
  // Twelve buttons and their group.
  EXPECT_EQ(group.shapesSaved, 13u);
  ExpectButtons(ReadSheetDrawing(w.sheets[1]), 1, 0, 0, 12, group);
}

TEST_F(FilterButtonsTest, EachFilteredSheetHasItsOwnDrawingAndUnfilteredOnesNone) {
  WorkbookApplication app;
  const auto workbook = app.Workbooks().Add();
  auto second = workbook->Sheets().Add(workbook->Sheets().Item(1));
  auto third = workbook->Sheets().Add(second);
  // Puts the headings in B4 to D4, away from the corner, so that a button position that ignored
  // the range's start would be noticed.
  for (int column = 1; column <= 3; ++column) second->Cells(4, column + 1).SetValue("head");
  second->Cells(5, 2).SetValue("value");
  third->Cells(1, 1).SetValue("only");
  // AutoFilter is called on a single cell and takes in the filled block around it.
  second->Cells(4, 2).AutoFilter();  // B4:D5
  third->Cells(1, 1).AutoFilter();   // A1
  const Substreams w = Split(WorkbookStream(*workbook));
  ASSERT_EQ(w.sheets.size(), 3u);

  const DrawingGroup group = ReadDrawingGroup(w.globals);
  EXPECT_EQ(group.records, 1);
  EXPECT_EQ(group.cidcl, 3u);
  EXPECT_EQ(group.drawingsSaved, 2u);
  // Three buttons and a group on one sheet, one button and a group on the other. Two drawings also
  // mean two clusters, hence the 3 for cidcl.
  EXPECT_EQ(group.shapesSaved, 4u + 2u);

  // Finds a sheet's place by identity and turns the collection's count from 1 into an index into
  // w.sheets. The test thus does not depend on where Add inserts a sheet.
  const auto sheetIndex = [&](const std::shared_ptr<Worksheet>& s) {
    for (int i = 1; i <= workbook->Sheets().Count(); ++i) {
      if (workbook->Sheets().Item(i) == s) return i - 1;
    }
    return -1;
  };
  std::set<unsigned> drawingIds;
  for (std::size_t i = 0; i < w.sheets.size(); ++i) {
    SCOPED_TRACE("sheet " + std::to_string(i));
    const SheetDrawing d = ReadSheetDrawing(w.sheets[i]);
    if (static_cast<int>(i) == sheetIndex(second)) {
      // B4 counted from 0 is row 3, column 1. The drawing's id is taken as found, because either
      // filtered sheet may have the first; the set at the end checks that 1 and 2 are both used.
      ExpectButtons(d, d.drawingId, 3, 1, 3, group);
      drawingIds.insert(d.drawingId);
    } else if (static_cast<int>(i) == sheetIndex(third)) {
      ExpectButtons(d, d.drawingId, 0, 0, 1, group);
      drawingIds.insert(d.drawingId);
    } else {
      EXPECT_EQ(d.drawingRecords, 0);
      EXPECT_TRUE(d.controls.empty());
    }
  }
  EXPECT_EQ(drawingIds, (std::set<unsigned>{1, 2}));
}

TEST_F(FilterButtonsTest, AWorkbookWithoutAFilterHasNoDrawingLayer) {
  WorkbookApplication app;
  const auto workbook = app.Workbooks().Add();
  workbook->Worksheets().Item(1)->Cells(1, 1).SetValue("plain");
  const Substreams w = Split(WorkbookStream(*workbook));
  // Without a filter the globals must lack the drawing group too, not just the sheet its drawing.
  EXPECT_EQ(ReadDrawingGroup(w.globals).records, 0);
  ASSERT_EQ(w.sheets.size(), 1u);
  EXPECT_EQ(ReadSheetDrawing(w.sheets[0]).drawingRecords, 0);
  EXPECT_TRUE(ReadSheetDrawing(w.sheets[0]).controls.empty());
}

}  // namespace
}  // namespace vellum::test
