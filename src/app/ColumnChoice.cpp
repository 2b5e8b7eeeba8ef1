// The chosen columns and the header's menu that chooses them.
#include "app/ColumnChoice.h"

#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QStringList>
#include <algorithm>

#include "core/Dialogs.h"
#include "listing/PropertyNames.h"

namespace vellum {
namespace {

constexpr const char* ColumnsKey = "PropertyColumns";
constexpr const char* QuantityKey = "Quantity";

}  // namespace

ColumnChoice::ColumnChoice(QString settingsFile, Dialogs& dialogs, QWidget* parent)
    : QObject(parent), settingsFile_(std::move(settingsFile)), dialogs_(dialogs) {
  // Not in the menu bar: the nine columns stay as they are, the chosen ones follow them.
  menu_ = new QMenu("HeaderMenu", parent);
  menu_->setObjectName("HeaderMenu");
  // In the menu only while an Open listing is shown (Popup).
  quantityItem_ = new QAction("Quantity", menu_);
  quantityItem_->setObjectName("hdrmnuQuantity");
  quantityItem_->setCheckable(true);
  connect(quantityItem_, &QAction::triggered, this, [this](bool on) { ChooseQuantity(on); });
  quantitySeparator_ = new QAction(menu_);
  quantitySeparator_->setSeparator(true);
  for (const std::string& name : PredefinedPropertyNames()) {
    QAction* item = menu_->addAction(QString::fromStdString(name));
    item->setObjectName("hdrmnuProperty");
    item->setCheckable(true);
    connect(item, &QAction::triggered, this,
            [this, name](bool checked) { ChooseProperty(name, checked); });
    predefinedItems_.push_back(item);
  }
  customSeparator_ = menu_->addSeparator();
  QAction* custom = menu_->addAction("&Custom property...", this, [this] { ChooseCustomProperty(); });
  custom->setObjectName("hdrmnuCustom");
  Read();
  ShowChoice();
}

void ColumnChoice::ChooseProperty(const std::string& name, bool chosen) {
  const auto at = std::find(properties_.begin(), properties_.end(), name);
  if (chosen == (at != properties_.end())) return;
  if (chosen) {
    properties_.push_back(name);
  } else {
    properties_.erase(at);
  }
  Write();
  ShowChoice();
  emit PropertiesChanged();
}

void ColumnChoice::ChooseQuantity(bool chosen) {
  if (chosen == quantity_) return;
  quantity_ = chosen;
  Write();
  ShowChoice();
  emit QuantityChanged();
}

void ColumnChoice::ChooseCustomProperty() {
  const std::string typed =
      QString::fromLocal8Bit(dialogs_.AskText("Custom property", "Name of the property:"))
          .trimmed()
          .toStdString();
  // Asked for a custom one: a name of the table names the custom property of that name.
  const auto column = CustomPropertyName(typed);
  if (!column) return;
  ChooseProperty(column->column, true);
}

void ColumnChoice::Popup(const QPoint& globalPosition, bool openListing) {
  const bool offered = menu_->actions().contains(quantityItem_);
  if (openListing && !offered) {
    QAction* first = menu_->actions().value(0);
    menu_->insertAction(first, quantityItem_);
    menu_->insertAction(first, quantitySeparator_);
  } else if (!openListing && offered) {
    menu_->removeAction(quantityItem_);
    menu_->removeAction(quantitySeparator_);
  }
  ShowChoice();
  menu_->popup(globalPosition);
}

void ColumnChoice::Read() {
  properties_.clear();
  const QSettings settings(settingsFile_, QSettings::IniFormat);
  for (const QString& text : settings.value(ColumnsKey).toStringList()) {
    // Names as the next run would read them; an empty or repeated one is left out.
    const auto column = ParsePropertyName(text.trimmed().toStdString());
    if (!column) continue;
    const std::string name = column->column;
    if (std::find(properties_.begin(), properties_.end(), name) == properties_.end()) {
      properties_.push_back(name);
    }
  }
  quantity_ = settings.value(QuantityKey).toBool();
}

void ColumnChoice::Write() {
  QSettings settings(settingsFile_, QSettings::IniFormat);
  QStringList names;
  for (const std::string& name : properties_) names << QString::fromStdString(name);
  if (names.isEmpty()) {
    settings.remove(ColumnsKey);
  } else {
    settings.setValue(ColumnsKey, names);
  }
  if (quantity_) {
    settings.setValue(QuantityKey, true);
  } else {
    settings.remove(QuantityKey);
  }
  settings.sync();
  // The choice still holds for this run; the user learns once that it is not kept.
  if (settings.status() == QSettings::NoError || settingsProblemShown_) return;
  settingsProblemShown_ = true;
  dialogs_.ShowMessage(
      "The chosen columns cannot be kept for the next start: the settings file \"" +
      QFile::encodeName(settingsFile_).toStdString() + "\" cannot be written.");
}

void ColumnChoice::ShowChoice() {
  quantityItem_->setChecked(quantity_);
  const auto chosen = [this](const std::string& name) {
    return std::find(properties_.begin(), properties_.end(), name) != properties_.end();
  };
  for (std::size_t i = 0; i < predefinedItems_.size(); ++i) {
    predefinedItems_[i]->setChecked(chosen(PredefinedPropertyNames()[i]));
  }
  // Later, not now: this may run from the signal of one of them.
  for (QAction* item : customItems_) {
    menu_->removeAction(item);
    item->deleteLater();
  }
  customItems_.clear();
  // The custom columns chosen, checked, so a click takes one out again.
  for (const std::string& name : properties_) {
    const auto column = ParsePropertyName(name);
    if (!column || column->predefined) continue;
    auto* item = new QAction(QString::fromStdString(name).replace('&', "&&"), menu_);
    item->setObjectName("hdrmnuCustomColumn");
    item->setCheckable(true);
    item->setChecked(true);
    connect(item, &QAction::triggered, this,
            [this, name](bool checked) { ChooseProperty(name, checked); });
    menu_->insertAction(customSeparator_, item);
    customItems_.push_back(item);
  }
  if (!customItems_.empty()) {
    auto* separator = new QAction(menu_);
    separator->setSeparator(true);
    menu_->insertAction(customItems_.front(), separator);
    customItems_.push_back(separator);
  }
}

}  // namespace vellum
