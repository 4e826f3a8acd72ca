/*
 * Stands in for the designer's dialogs for as long as the object lives: the constructor installs
 * it through SetRpDesignerDialogs and keeps what that returns, and the destructor hands that back.
 * Nested doubles must therefore go in reverse order of creation. Each call logs its caption before
 * it looks at the script, so cancelled calls are in Calls too.
 */
#include "platform/report/designer/tests/support/ScriptedDesignerDialogs.h"

#include "platform/classlib/CodePages.h"

namespace {

template <typename T>
bool Answer(const std::optional<T>& Script, T& Value) {
  if (!Script) return false;
  Value = *Script;
  return true;
}

}  // namespace

TScriptedDesignerDialogs::TScriptedDesignerDialogs() : FPrevious(SetRpDesignerDialogs(this)) {}
TScriptedDesignerDialogs::~TScriptedDesignerDialogs() { SetRpDesignerDialogs(FPrevious); }

bool TScriptedDesignerDialogs::PageOptions(TRpPageOptions& Options) {
  Calls.push_back("Seiteneinstellungen");
  PageShown = Options;
  if (!PageAnswer) return false;
  // The paper names come from the caller, not the script, so a PageAnswer needs no list of its
  // own.
  const std::vector<std::string> names = Options.PaperNames;
  Options = *PageAnswer;
  Options.PaperNames = names;
  return true;
}

bool TScriptedDesignerDialogs::Format(TRpFormatChoice& Choice) {
  Calls.push_back("Formatierung");
  FormatShown = Choice;
  if (!FormatAnswer) return false;
  Choice = *FormatAnswer;
  // As the dialog does: the format text's edit is enabled for kinds 1 to 3.
  Choice.EditEnabled = RpFormatEditEnabled(Choice.Kind);
  return true;
}

bool TScriptedDesignerDialogs::EditMemo(std::string& Text) {
  Calls.push_back("Text bearbeiten");
  return Answer(MemoAnswer, Text);
}

bool TScriptedDesignerDialogs::ChooseDataSet(const std::vector<std::string>& Names, std::string& Choice) {
  Calls.push_back("Datenquelle");
  DataSetsShown = Names;
  return Answer(DataSetAnswer, Choice);
}

bool TScriptedDesignerDialogs::GroupCondition(std::string& Condition) {
  Calls.push_back(Utf8ToAnsi("Gruppierungsbedingung"));
  return Answer(ConditionAnswer, Condition);
}

bool TScriptedDesignerDialogs::BandType(int32_t& Type) {
  // The caption is stored as converted by Utf8ToAnsi, so an expected value with the ü must be
  // converted alike.
  Calls.push_back(Utf8ToAnsi("Band einfügen"));
  return Answer(BandTypeAnswer, Type);
}

bool TScriptedDesignerDialogs::EditRichText(std::string& Rtf) {
  Calls.push_back("Formatierter Text");
  return Answer(RichTextAnswer, Rtf);
}
