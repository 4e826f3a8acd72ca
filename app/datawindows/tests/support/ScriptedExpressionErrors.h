// The expression error dialog for tests: while it lives, showing the dialog
// records what it shows instead of running its modal loop.
#pragma once

#include <string>
#include <vector>

#include "app/datawindows/HldKestrelExpressionErrorDlg.h"

// One showing, as a user reads it (UTF-8).
struct TShownExpressionError {
  std::string Caption;
  std::string Reason;
  std::string Element;
  std::string Expression;
  std::string Behind;
  std::string HelpTopic;
};

class TScriptedExpressionErrors {
public:
  TScriptedExpressionErrors();
  ~TScriptedExpressionErrors();
  TScriptedExpressionErrors(const TScriptedExpressionErrors&) = delete;
  TScriptedExpressionErrors& operator=(const TScriptedExpressionErrors&) = delete;

  const std::vector<TShownExpressionError>& Shown() const { return FShown; }
  void Clear() { FShown.clear(); }

private:
  TExpressionErrorRunner FPrevious;
  std::vector<TShownExpressionError> FShown;
};
