// The rows of the file list: the listing it is given, one record per row, its columns in the
// listing's order (leading columns, the nine, the property columns).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/File.h"
#include "records/Files.h"

namespace vellum {

class FilesTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit FilesTableModel(QObject* parent = nullptr);

  // The captions and widths (pixels at 96 dots per inch) of the nine columns; property columns
  // are PropertyColumnWidth wide.
  static const char* ColumnCaption(int column);
  static int ColumnWidth(int column);
  static constexpr int PropertyColumnWidth = 100;
  // The width (pixels at 96 dots per inch) view column `column` is laid out with: a field's, a
  // count's (Level, Item, Quantity) narrow, the Via chain wide, a property's PropertyColumnWidth.
  int DesignWidth(int column) const;
  // The role a sort compares: versions by release and build, numbers and dates by value.
  static constexpr int SortRole = Qt::UserRole;
  // The role every cell of a row answers with its document's full name (Path and File name), as
  // the record's UTF-8 bytes.
  static constexpr int DocumentRole = Qt::UserRole + 1;
  // Rows of a reference that leads to no file (DeletedHealth) are painted in this colour.
  static QColor MissingColour();

  // Shows the records of `files` themselves, in collection order, in one model reset; the model
  // keeps no copy of them, so a change to the listing goes through Change or RemoveRows.
  void Show(std::shared_ptr<Files> files);
  void Clear();
  // The listing shown; null when none is.
  const std::shared_ptr<Files>& Listing() const { return files_; }
  // Lets `change` alter the listing shown (its records, its columns) within one model reset.
  void Change(const std::function<void()>& change);
  // Takes out the rows at the given 0-based positions (sorted ascending), from the listing too.
  void RemoveRows(const std::vector<int>& rows);
  // The view column of a field of the nine (0..8), after any leading columns.
  int FieldColumn(int field) const { return static_cast<int>(leading_) + field; }
  // Whether view column `column` is one of the nine; if so which in `field`.
  bool IsField(int column, int* field = nullptr) const;

  // ASCII letters in lower case, every other byte as it is: what the filter compares.
  static std::string FoldCase(std::string text);
  // Whether the row shows `folded` (FoldCase) in any column.
  bool RowContains(int row, const std::string& folded) const;
  // Whether row `left` sorts before row `right` by `column`; nothing for a property column,
  // which sorts by its SortRole.
  std::optional<bool> RowLess(int left, int right, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void TakeColumns();
  const File& Row(int row) const { return files_->At(static_cast<std::size_t>(row) + 1); }
  QString PropertyText(const File& record, std::size_t cell) const;

  std::shared_ptr<Files> files_;
  std::vector<ColumnRef> columns_;  // the listing's, in view order
  std::size_t leading_ = 0;         // columns before the nine
  std::size_t massCell_ = SIZE_MAX;  // the Mass property cell, shown in grams
  const std::string& VersionKey(std::string_view version) const;
  // The few versions of a listing, each with its sort key.
  mutable std::map<std::string, std::string, std::less<>> versionKeys_;
};

}  // namespace vellum
