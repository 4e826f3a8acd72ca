// A scripted double of the report designer's dialogs: each call records
// what it was preset with and answers from the script; a dialog without a
// script is cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/designer/RpDesignerDialogs.h"

class TScriptedDesignerDialogs : public IRpDesignerDialogs {
public:
  TScriptedDesignerDialogs();
  ~TScriptedDesignerDialogs() override;

  bool PageOptions(TRpPageOptions& Options) override;
  bool Format(TRpFormatChoice& Choice) override;
  bool EditMemo(std::string& Text) override;
  bool ChooseDataSet(const std::vector<std::string>& Names, std::string& Choice) override;
  bool GroupCondition(std::string& Condition) override;
  bool BandType(int32_t& Type) override;
  bool EditRichText(std::string& Rtf) override;

  // Answers; a call whose answer is empty is cancelled.
  std::optional<TRpPageOptions> PageAnswer;
  std::optional<TRpFormatChoice> FormatAnswer;
  std::optional<std::string> MemoAnswer, DataSetAnswer, ConditionAnswer, RichTextAnswer;
  std::optional<int32_t> BandTypeAnswer;

  // The dialogs called, by caption, and what they were preset with.
  std::vector<std::string> Calls;
  TRpPageOptions PageShown;
  TRpFormatChoice FormatShown;
  std::vector<std::string> DataSetsShown;

private:
  IRpDesignerDialogs* FPrevious;
};
