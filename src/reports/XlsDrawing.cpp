// The drawing layer of an .xls sheet: the shapes and objects of the AutoFilter's buttons.
#include "reports/XlsDrawing.h"

#include "reports/Workbook.h"
#include "reports/XlsRecords.h"

namespace vellum::xls {
namespace {

// Office Art record types.
enum OfficeArtType : std::uint16_t {
  oaDggContainer = 0xF000,
  oaDgContainer = 0xF002,
  oaSpgrContainer = 0xF003,
  oaSpContainer = 0xF004,
  oaFDGG = 0xF006,
  oaFDG = 0xF008,
  oaFSPGR = 0xF009,
  oaFSP = 0xF00A,
  oaFOPT = 0xF00B,
  oaClientAnchor = 0xF010,
  oaClientData = 0xF011,
  oaSplitMenuColors = 0xF11E,
};

constexpr unsigned ContainerVersion = 0xF;
constexpr unsigned ShapeTypeHostControl = 0xC9;
constexpr unsigned ShapeGroup = 0x0001, ShapePatriarch = 0x0004, ShapeHaveAnchor = 0x0200,
                   ShapeHaveSpt = 0x0800;
constexpr std::uint16_t ObjTypeDropDown = 0x0014;

struct ShapeProperty {
  std::uint16_t id;
  std::uint32_t value;
};
// The properties Excel gives a filter button: locked against grouping, text fitted, no fill
// hit test, no line, not printed.
constexpr ShapeProperty ButtonProperties[] = {
    {0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01BF, 0x00010000},
    {0x01FF, 0x00080000}, {0x03BF, 0x000A0000},
};
// The workbook's default shape properties: fit text, fill and line colours.
constexpr ShapeProperty DefaultProperties[] = {
    {0x00BF, 0x00080008}, {0x0181, 0x08000009}, {0x01C0, 0x08000040}};
// The colours of the shape menus' split buttons: fill, line, shadow, 3-D.
constexpr std::uint32_t SplitMenuColors[] = {0x0800000D, 0x0800000C, 0x08000017, 0x100000F7};

void PutArtHeader(std::string& s, unsigned version, unsigned instance, std::uint16_t type,
                  std::uint32_t length) {
  Put16(s, (version & 0xF) | (instance << 4));
  Put16(s, type);
  Put32(s, length);
}

template <std::size_t N>
void PutProperties(std::string& s, const ShapeProperty (&properties)[N]) {
  PutArtHeader(s, 3, N, oaFOPT, 6 * N);
  for (const auto& p : properties) {
    Put16(s, p.id);
    Put32(s, p.value);
  }
}

constexpr std::uint32_t ButtonContainerLength =
    (8 + 8) + (8 + 6 * std::size(ButtonProperties)) + (8 + 18) + 8;
constexpr std::uint32_t GroupContainerLength = (8 + 16) + (8 + 8);

std::string ButtonShape(std::uint32_t shapeId, int column, int row) {
  std::string s;
  PutArtHeader(s, ContainerVersion, 0, oaSpContainer, ButtonContainerLength);
  PutArtHeader(s, 2, ShapeTypeHostControl, oaFSP, 8);
  Put32(s, shapeId);
  Put32(s, ShapeHaveAnchor | ShapeHaveSpt);
  PutProperties(s, ButtonProperties);
  PutArtHeader(s, 0, 0, oaClientAnchor, 18);
  Put16(s, 0x0001);  // as Excel flags its filter buttons
  Put16(s, column);
  Put16(s, 0);
  Put16(s, row);
  Put16(s, 0);
  Put16(s, column + 1);
  Put16(s, 0);
  Put16(s, row + 1);
  Put16(s, 0);
  PutArtHeader(s, 0, 0, oaClientData, 0);  // the OBJ record that follows
  return s;
}

std::string ButtonObject(unsigned objectId) {
  std::string d;
  Put16(d, 0x0015);  // common object data
  Put16(d, 18);
  Put16(d, ObjTypeDropDown);
  Put16(d, objectId);
  Put16(d, 0x2101);  // locked, a control of the user interface, filled automatically
  d.append(12, '\0');
  Put16(d, 0x000C);  // scroll bar data, Excel's defaults
  Put16(d, 20);
  Put32(d, 0);
  Put16(d, 0);    // value
  Put16(d, 0);    // minimum
  Put16(d, 100);  // maximum
  Put16(d, 1);    // step
  Put16(d, 10);   // page
  Put16(d, 0);    // vertical
  Put16(d, 16);   // width
  Put16(d, 0x0001);
  Put16(d, 0x0013);  // list box data
  Put16(d, 0x1FEE);  // Excel's length: at least the structure's
  Put16(d, 0);       // no source range
  Put16(d, 0);       // no items
  Put16(d, 0);       // none selected
  Put16(d, 0x0301);  // the list type applies; the list of an AutoFilter
  Put16(d, 0);       // no edit box
  Put16(d, 0x0002);  // drop-down: only the button, not filtered
  Put16(d, 8);       // lines shown
  Put16(d, 87);      // narrowest width in pixels
  // Four zero bytes: the drop-down's empty current text with its pad byte, read by others as
  // the closing sub-record.
  Put32(d, 0);
  return d;
}

}  // namespace

std::vector<SheetDrawing> PlanDrawings(const Workbook& workbook) {
  std::vector<SheetDrawing> drawings;
  std::uint32_t next = 1;
  for (const auto& sheet : workbook.AllSheets()) {
    SheetDrawing& d = drawings.emplace_back();
    if (const auto& area = sheet->AutoFilterArea()) {
      d = {next++, area->firstRow - 1, area->firstColumn - 1, area->lastColumn - 1};
    }
  }
  return drawings;
}

void WriteDrawingGroup(std::string& stream, const std::vector<SheetDrawing>& drawings) {
  std::uint32_t clusters = 0, shapes = 0, maxId = 0;
  std::string idClusters;
  for (const auto& d : drawings) {
    if (d.drawingId == 0) continue;
    ++clusters;
    shapes += d.Shapes();
    maxId = d.FirstShapeId() + d.Shapes();
    Put32(idClusters, d.drawingId);
    Put32(idClusters, d.Shapes());  // the next free id in the cluster
  }
  if (clusters == 0) return;
  std::string fdgg;
  PutArtHeader(fdgg, 0, 0, oaFDGG, 16 + static_cast<std::uint32_t>(idClusters.size()));
  Put32(fdgg, maxId);  // one past the highest shape id in use
  Put32(fdgg, clusters + 1);
  Put32(fdgg, shapes);
  Put32(fdgg, clusters);
  fdgg += idClusters;
  PutProperties(fdgg, DefaultProperties);
  PutArtHeader(fdgg, 0, std::size(SplitMenuColors), oaSplitMenuColors,
               4 * std::size(SplitMenuColors));
  for (const auto colour : SplitMenuColors) Put32(fdgg, colour);

  std::string d;
  PutArtHeader(d, ContainerVersion, 0, oaDggContainer, static_cast<std::uint32_t>(fdgg.size()));
  d += fdgg;
  PutRecord(stream, rtMSODRAWINGGROUP, d);
}

// The filter buttons after the cells: each shape in an MSODRAWING, its OBJ after it; the first
// MSODRAWING opens the drawing and its group with the lengths of everything that follows.
void WriteFilterButtons(std::string& stream, const SheetDrawing& drawing) {
  const std::uint32_t buttons = drawing.Shapes() - 1;
  const std::uint32_t groupLength =
      GroupContainerLength + 8 + buttons * (8 + ButtonContainerLength);
  std::uint32_t shapeId = drawing.FirstShapeId();
  std::string d;
  PutArtHeader(d, ContainerVersion, 0, oaDgContainer, (8 + 8) + 8 + groupLength);
  PutArtHeader(d, 0, drawing.drawingId, oaFDG, 8);
  Put32(d, drawing.Shapes());
  Put32(d, drawing.FirstShapeId() + drawing.Shapes() - 1);  // the last id given
  PutArtHeader(d, ContainerVersion, 0, oaSpgrContainer, groupLength);
  PutArtHeader(d, ContainerVersion, 0, oaSpContainer, GroupContainerLength);
  PutArtHeader(d, 1, 0, oaFSPGR, 16);
  d.append(16, '\0');
  PutArtHeader(d, 2, 0, oaFSP, 8);
  Put32(d, shapeId++);
  Put32(d, ShapeGroup | ShapePatriarch);
  for (std::uint32_t i = 0; i < buttons; ++i) {
    d += ButtonShape(shapeId++, drawing.firstColumn + static_cast<int>(i), drawing.row);
    PutRecord(stream, rtMSODRAWING, d);
    d.clear();
    PutRecord(stream, rtOBJ, ButtonObject(i + 1));
  }
}

}  // namespace vellum::xls
