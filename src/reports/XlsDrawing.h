// The drawing layer of an .xls sheet: Excel keeps an AutoFilter's drop-down buttons as combo-box
// controls, one shape and one OBJ record per filtered column, in the sheet's drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellum {

class Workbook;

namespace xls {

constexpr std::uint32_t ShapesPerCluster = 1024;  // each drawing owns a block of shape ids

// The sheet's share of the drawing layer: drawing id and the filter buttons' columns.
struct SheetDrawing {
  std::uint32_t drawingId = 0;  // 0: no drawing
  int row = 0;                  // 0-based
  int firstColumn = 0, lastColumn = 0;
  std::uint32_t Shapes() const { return lastColumn - firstColumn + 2; }  // and the group
  std::uint32_t FirstShapeId() const { return drawingId * ShapesPerCluster; }
};

// One plan per sheet, in order; sheets without an AutoFilter get drawing id 0.
std::vector<SheetDrawing> PlanDrawings(const Workbook& workbook);

// The workbook globals' MSODRAWINGGROUP for every drawing planned.
void WriteDrawingGroup(std::string& stream, const std::vector<SheetDrawing>& drawings);

// The filter buttons after the cells: each shape in an MSODRAWING, its OBJ after it.
void WriteFilterButtons(std::string& stream, const SheetDrawing& drawing);

}  // namespace xls
}  // namespace vellum
