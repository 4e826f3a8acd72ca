// The data window as a DDE topic: other programs read values from it by
// requesting items, which the window evaluates as KestrelPL expressions,
// and drive it by executes, which run as the window's actions.
#include <cstdio>
#include <exception>

#include "app/datawindows/HldDataWnd.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/dde/HldDdeMan.h"

void THldDataWindow::CreateDdeServer() {
  // Unnamed, the conversation serves the window's caption.
  FDdeServerConv = new TDdeServerConv(this);
  FDdeServerConv->OnExecuteMacro = [this](TObject* Sender, const TStringList& Lines) {
    DDEServerExecuteMacro(Sender, Lines);
  };
  FDdeServerConv->OnEvaluateItem = [this](const std::string& Item) { return EvaluateDdeItem(Item); };
  FDdeServerItem = new TDdeServerItem(this);
  FDdeServerItem->SetServerConv(FDdeServerConv);
  FDdeServerItem->OnChange = [this](TObject* Sender) { DdeServerItemChange(Sender); };
  FDdeServerItem->OnPokeData = [this](TObject* Sender) { DdeServerItemPokeData(Sender); };
}

void THldDataWindow::DDEServerExecuteMacro(TObject*, const TStringList& Lines) {
  std::string text;
  for (int32_t i = 0; i < Lines.Count(); ++i) text += (i > 0 ? "\r\n" : "") + Lines.Get(i);
  RunAction(text, false, 0);
}

void THldDataWindow::DdeServerItemChange(TObject*) {}

void THldDataWindow::DdeServerItemPokeData(TObject*) {}

std::string THldDataWindow::EvaluateDdeItem(const std::string& Item) {
  // Name(Arg), the parenthesis closing at the end, asks for Arg.Name.
  std::string expression = Item;
  const size_t open = Item.find('(');
  const size_t close = Item.find(')');
  if (open != std::string::npos && close + 1 == Item.size())
    expression = Item.substr(open + 1, close - open - 1) + "." + Item.substr(0, open);
  try {
    SyncModuleTables();
    return VarToStr(Evaluate(expression));
  } catch (const EEasyRuntime& e) {
    return e.ErrorText;
  } catch (const Exception& e) {
    return WideToAnsi(e.Message()) + ".";
  } catch (const std::exception& e) {
    return Utf8ToAnsi(e.what()) + ".";
  }
}
