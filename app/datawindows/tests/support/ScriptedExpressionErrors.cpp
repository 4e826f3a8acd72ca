/*
 * Replaces the runner of the expression error dialog with one that records its texts, and restores
 * the former runner at the end.
 */
#include "app/datawindows/tests/support/ScriptedExpressionErrors.h"

#include <QLineEdit>
#include <QPlainTextEdit>

TScriptedExpressionErrors::TScriptedExpressionErrors() {
  // The runner keeps this object's address, so the object must stay in place while installed.
  FPrevious = SetExpressionErrorRunner([this](THldKestrelExpressionErrorDialog& Dialog) {
    FShown.push_back({Dialog.windowTitle().toStdString(), Dialog.ReasonMemo->toPlainText().toStdString(),
                      Dialog.ElementEdit->text().toStdString(), Dialog.ErrorLineEdit->text().toStdString(),
                      Dialog.ModulEdit->text().toStdString(), Dialog.HelpTopic()});
  });
}

TScriptedExpressionErrors::~TScriptedExpressionErrors() {
  // Overlapping instances must end in reverse order, or a wrong runner is restored.
  SetExpressionErrorRunner(std::move(FPrevious));
  ResetKestrelExpressionErrorDialog();
}
