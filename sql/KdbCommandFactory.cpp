// Which command class runs which syntax command.

#include "sql/KdbDdlCommands.h"
#include "sql/KdbQuery.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlDataCommands.h"
#include "sql/KdbSqlDefinitionCommands.h"
#include "sql/KdbWriteCommands.h"

namespace {

std::unique_ptr<TKdbCommand> MakeCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> Syntax) {
  TKdbSqlCommand* s = Syntax.get();
  if (dynamic_cast<TKdbSqlQuery*>(s)) return std::make_unique<TKdbQuery>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlUpdateCommand*>(s)) return std::make_unique<TKdbUpdateCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlInsertCommand*>(s)) return std::make_unique<TKdbInsertCommand>(Session, std::move(Syntax));
  if (dynamic_cast<TKdbSqlDeleteCommand*>(s)) return std::make_unique<TKdbDeleteCommand>(Session, std::move(Syntax));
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

}  // namespace

TKdbCommand* TKdbCommandList::Add(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand) {
  std::unique_ptr<TKdbCommand> command = MakeCommand(Session, std::move(SyntaxCommand));
  if (!command) RaiseKdbEngineError(KdbErrorUnknown, u"SQL command");
  Items.push_back(std::move(command));
  return Items.back().get();
}
