#include "app/designers/HldEnumAliasDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/ui/DialogButtons.h"
#include "platform/ui/UiStrings.h"

THldEnumAliasDialog::THldEnumAliasDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldEnumAliasDialog");
  setWindowTitle("Anzeige-Texte");
  auto* label = new QLabel(
      QString::fromUtf8("Hier können Sie die möglichen Werten des Auswahlfeldes mit Anzeige-Texten versehen."), this);
  label->setObjectName("InfoLabel");
  label->setWordWrap(true);
  ValueListEditor = new QTableWidget(0, 2, this);
  ValueListEditor->setObjectName("ValueListEditor");
  ValueListEditor->setHorizontalHeaderLabels({"Werte", "Anzeige-Texte"});
  ValueListEditor->setColumnWidth(0, 150);
  ValueListEditor->setColumnWidth(1, 181);
  ValueListEditor->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor->verticalHeader()->hide();
  const TDialogButtons closing = MakeDialogButtons(this, "OK", "Cancel");
  OKBtn = closing.OK;
  CancelBtn = closing.Cancel;

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(ValueListEditor, 1);
  layout->addLayout(closing.Row);
  resize(380, 300);
}

std::vector<THldEnumAliasDialog::TAlias> THldEnumAliasDialog::Aliases() const {
  std::vector<TAlias> aliases;
  for (int row = 0; row < ValueListEditor->rowCount(); ++row) {
    const QTableWidgetItem* value = ValueListEditor->item(row, 0);
    const QTableWidgetItem* text = ValueListEditor->item(row, 1);
    aliases.emplace_back(value ? QStringToAnsi(value->text()) : std::string(),
                         text ? QStringToAnsi(text->text()) : std::string());
  }
  return aliases;
}

void THldEnumAliasDialog::SetAliases(const std::vector<TAlias>& Value) {
  ValueListEditor->setRowCount(0);
  ValueListEditor->setRowCount(static_cast<int>(Value.size()));
  for (int row = 0; row < static_cast<int>(Value.size()); ++row) {
    auto* value = new QTableWidgetItem(AnsiToQString(Value[static_cast<size_t>(row)].first));
    value->setFlags(value->flags() & ~Qt::ItemIsEditable);
    ValueListEditor->setItem(row, 0, value);
    ValueListEditor->setItem(row, 1, new QTableWidgetItem(AnsiToQString(Value[static_cast<size_t>(row)].second)));
  }
}
