// The columns the user chooses beyond the nine: document properties and, for an Open listing,
// Quantity; kept in the settings file, offered by the column header's menu.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace vellum {

class Dialogs;

class ColumnChoice : public QObject {
  Q_OBJECT

 public:
  // Reads the choice kept in settingsFile; the menu belongs to parent.
  ColumnChoice(QString settingsFile, Dialogs& dialogs, QWidget* parent);

  QMenu* Menu() const { return menu_; }
  // The property columns, in the order chosen.
  const std::vector<std::string>& Properties() const { return properties_; }
  // Whether an Open listing counts how many times its assembly places each row's document.
  bool Quantity() const { return quantity_; }

  // Takes a property column in or out; Quantity in or out.
  void ChooseProperty(const std::string& name, bool chosen);
  void ChooseQuantity(bool chosen);
  // Asks for the name of a custom property and takes it in.
  void ChooseCustomProperty();

  // Opens the menu at globalPosition, its items checked as chosen; Quantity only offered for an
  // Open listing.
  void Popup(const QPoint& globalPosition, bool openListing);

 signals:
  // A property column was taken in or out.
  void PropertiesChanged();
  // Quantity was taken in or out.
  void QuantityChanged();

 private:
  void Read();
  void Write();
  void ShowChoice();

  QString settingsFile_;
  Dialogs& dialogs_;
  std::vector<std::string> properties_;
  bool quantity_ = false;
  bool settingsProblemShown_ = false;
  QMenu* menu_ = nullptr;
  QAction* quantityItem_ = nullptr;
  QAction* quantitySeparator_ = nullptr;
  std::vector<QAction*> predefinedItems_;  // in the order of the predefined properties
  std::vector<QAction*> customItems_;      // one per chosen custom column
  QAction* customSeparator_ = nullptr;
};

}  // namespace vellum
