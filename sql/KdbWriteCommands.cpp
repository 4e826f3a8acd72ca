// INSERT, UPDATE and DELETE (not built yet: every command refuses).

#include "sql/KdbWriteCommands.h"

#include "sql/KdbSqlCommand.h"

TKdbResult TKdbWriteCommand::Resolve() { return -KdbErrorNotSupported; }
TKdbResult TKdbWriteCommand::Execute() { return -KdbErrorNotSupported; }
std::string TKdbWriteCommand::GetTargetName() const { return SyntaxCommand->TableName; }

TKdbInsertCommand::TKdbInsertCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand)
    : TKdbWriteCommand(Session, std::move(SyntaxCommand)) {}
TKdbResult TKdbInsertCommand::Split() { return 0; }
void TKdbInsertCommand::BindSubResults() {}
TKdbResult TKdbInsertCommand::Resolve() { return -KdbErrorNotSupported; }
TKdbResult TKdbInsertCommand::Execute() { return -KdbErrorNotSupported; }

TKdbResult TKdbUpdateCommand::Split() { return 0; }
void TKdbUpdateCommand::BindSubResults() {}
TKdbResult TKdbUpdateCommand::Execute() { return -KdbErrorNotSupported; }

TKdbResult TKdbDeleteCommand::Split() { return 0; }
void TKdbDeleteCommand::BindSubResults() {}
TKdbResult TKdbDeleteCommand::Execute() { return -KdbErrorNotSupported; }
