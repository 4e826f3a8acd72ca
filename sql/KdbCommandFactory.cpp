// Which command class runs which syntax command.

#include <type_traits>

#include "sql/KdbDdlCommands.h"
#include "sql/KdbQuery.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlDataCommands.h"
#include "sql/KdbSqlDefinitionCommands.h"
#include "sql/KdbWriteCommands.h"

namespace {

// True when Syntax is a T; each class is asked once per thread.
template <class T>
bool IsSyntax(TKdbSqlCommand* Syntax) {
  return SyntaxNodeAs<T>(Syntax) != nullptr;
}

// A command and its views as a query and as a write command.
struct TMadeCommand {
  // Owns the command; the two views below point into the same object and are null where they do
  // not apply.
  std::unique_ptr<TKdbCommand> Command;
  TKdbQuery* AsQuery = nullptr;
  TKdbWriteCommand* AsWriteCommand = nullptr;
};

// The command of class T: its class, made here, decides its views.
template <class T>
TMadeCommand Make(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> Syntax) {
  auto command = std::make_unique<T>(Session, std::move(Syntax));
  TMadeCommand made;
  // The conversions are made here because T is still known; afterwards only the TKdbCommand base
  // is left. A class with neither base keeps both views null.
  if constexpr (std::is_base_of_v<TKdbQuery, T>)
    made.AsQuery = command.get();
  else if constexpr (std::is_base_of_v<TKdbWriteCommand, T>)
    made.AsWriteCommand = command.get();
  // Moving the owner does not move the object, so the views taken above stay valid.
  made.Command = std::move(command);
  return made;
}

TMadeCommand MakeCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> Syntax) {
  // The tests need a plain pointer, since Syntax is given away only in the branch that matches.
  TKdbSqlCommand* s = Syntax.get();
  if (IsSyntax<TKdbSqlQuery>(s)) return Make<TKdbQuery>(Session, std::move(Syntax));
  if (IsSyntax<TKdbSqlUpdateCommand>(s)) return Make<TKdbUpdateCommand>(Session, std::move(Syntax));
  if (IsSyntax<TKdbSqlInsertCommand>(s)) return Make<TKdbInsertCommand>(Session, std::move(Syntax));
  if (IsSyntax<TKdbSqlDeleteCommand>(s)) return Make<TKdbDeleteCommand>(Session, std::move(Syntax));
  // Three kinds of syntax share one command class, which tells them apart again when it runs.
  if (dynamic_cast<TKdbSqlCreateTableCommand*>(s) || dynamic_cast<TKdbSqlCreateIndexCommand*>(s) ||
      dynamic_cast<TKdbSqlCreateFulltextIndexCommand*>(s))
    return Make<TKdbCreateCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlAlterTableCommand*>(s)) return Make<TKdbAlterTableCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlDropCommand*>(s)) return Make<TKdbDropCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlUpdateIndexCommand*>(s)) return Make<TKdbUpdateIndexCommand>(Session, std::move(Syntax));
  // No class matched: Command stays null, which Add turns into an error.
  return {};
}

}  // namespace

TKdbCommand* TKdbCommandList::Add(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand) {
  TMadeCommand made = MakeCommand(Session, std::move(SyntaxCommand));
  // Checked before Items is touched, so a refused command leaves the list as it was.
  if (!made.Command) RaiseKdbEngineError(KdbErrorUnknown, u"SQL command");
  made.Command->FAsQuery = made.AsQuery;
  made.Command->FAsWriteCommand = made.AsWriteCommand;
  Items.push_back(std::move(made.Command));
  // The list keeps ownership; the caller gets a plain pointer and must not delete it.
  return Items.back().get();
}
