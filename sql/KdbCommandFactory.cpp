// Which command class runs which syntax command.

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

std::unique_ptr<TKdbCommand> MakeCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> Syntax) {
  TKdbSqlCommand* s = Syntax.get();
  if (IsSyntax<TKdbSqlQuery>(s)) return std::make_unique<TKdbQuery>(Session, std::move(Syntax));
  if (IsSyntax<TKdbSqlUpdateCommand>(s)) return std::make_unique<TKdbUpdateCommand>(Session, std::move(Syntax));
  if (IsSyntax<TKdbSqlInsertCommand>(s)) return std::make_unique<TKdbInsertCommand>(Session, std::move(Syntax));
  if (IsSyntax<TKdbSqlDeleteCommand>(s)) return std::make_unique<TKdbDeleteCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlCreateTableCommand*>(s) || dynamic_cast<TKdbSqlCreateIndexCommand*>(s) ||
      dynamic_cast<TKdbSqlCreateFulltextIndexCommand*>(s))
    return std::make_unique<TKdbCreateCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlAlterTableCommand*>(s))
    return std::make_unique<TKdbAlterTableCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlDropCommand*>(s)) return std::make_unique<TKdbDropCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlUpdateIndexCommand*>(s))
    return std::make_unique<TKdbUpdateIndexCommand>(Session, std::move(Syntax));
  return nullptr;
}

// The command as T when its class is T or one derived from it.
template <class T>
T* CommandAs(TKdbCommand* Command) {
  return SyntaxNodeAs<T>(Command);
}

}  // namespace

TKdbCommand* TKdbCommandList::Add(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand) {
  std::unique_ptr<TKdbCommand> command = MakeCommand(Session, std::move(SyntaxCommand));
  if (!command) RaiseKdbEngineError(KdbErrorUnknown, u"SQL command");
  command->FAsQuery = CommandAs<TKdbQuery>(command.get());
  command->FAsWriteCommand = command->FAsQuery ? nullptr : CommandAs<TKdbWriteCommand>(command.get());
  Items.push_back(std::move(command));
  return Items.back().get();
}
