// The rows of the file list: one record per row, its nine texts, then its property columns.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/File.h"

namespace vellum {

class Files;

class FilesTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The captions and widths (pixels at 96 dots per inch) of the nine columns; property columns
  // are PropertyColumnWidth wide.
  static const char* ColumnCaption(int column);
  static int ColumnWidth(int column);
  static constexpr int PropertyColumnWidth = 100;
  // The role a sort compares: versions by release and build, numbers and dates by value.
  static constexpr int SortRole = Qt::UserRole;
  // Rows of a reference that leads to no file (DeletedHealth) are painted in this colour.
  static QColor MissingColour();

  // Shows every record of `files` in collection order, and its property columns after the nine,
  // in one model reset.
  void Fill(const Files& files);
  void Clear();
  // Takes out the rows at the given 0-based positions (sorted ascending).
  void RemoveRows(const std::vector<int>& rows);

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
  std::vector<std::shared_ptr<File>> rows_;
  std::vector<std::string> propertyColumns_;  // of the listing shown
  int massColumn_ = -1;                       // the Mass column, shown in grams
  QString PropertyText(const File& record, int column) const;
  const std::string& VersionKey(const std::string& version) const;
  // The few versions of a listing, each with its sort key.
  mutable std::map<std::string, std::string, std::less<>> versionKeys_;
};

}  // namespace vellum
