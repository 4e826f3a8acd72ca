// Data-definition commands (not built yet: every command refuses).

#include "sql/KdbDdlCommands.h"

TKdbResult TKdbCreateCommand::Resolve() { return -KdbErrorNotSupported; }
TKdbResult TKdbCreateCommand::Execute() { return -KdbErrorNotSupported; }
TKdbResult TKdbAlterTableCommand::Resolve() { return -KdbErrorNotSupported; }
TKdbResult TKdbAlterTableCommand::Execute() { return -KdbErrorNotSupported; }
TKdbResult TKdbUpdateIndexCommand::Resolve() { return -KdbErrorNotSupported; }
TKdbResult TKdbUpdateIndexCommand::Execute() { return -KdbErrorNotSupported; }
TKdbResult TKdbDropCommand::Resolve() { return -KdbErrorNotSupported; }
TKdbResult TKdbDropCommand::Execute() { return -KdbErrorNotSupported; }
