/*
 * Holds the single registration of the SQL engine's services and builds the syntax error
 * exception. The register, get, require and reset functions pass through one registry object, so
 * they act on the same slot and share its lock. The error's message is put together first and then
 * handed to the constructor that stores the fields.
 */
#include "foundation/SqlServices.h"

#include "foundation/SeamRegistry.h"
#include "platform/classlib/CodePages.h"

namespace {

TKdbSeamRegistry<IKdbSqlServices>& SqlServicesRegistry() {
  // Built on the first call, so even a registration during another file's static initialisation
  // finds it constructed.
  static TKdbSeamRegistry<IKdbSqlServices> registry(u"no SQL engine registered");
  return registry;
}

std::u16string SqlParserMessage(int32_t ErrorCode, int32_t Row, int32_t Column, const std::string& Argument) {
  return AnsiToWide(Format("SQL syntax error at row %d, column %d: ", {Row, Column}) +
                    FormatEngineMessage(ErrorCode, Argument));
}

}  // namespace

// Delegates, because the message must exist before the Exception base is constructed.
ESqlParser::ESqlParser(int32_t ErrorCode, int32_t Row, int32_t Column, const std::string& Argument,
                       const std::string& LineText)
    : ESqlParser(SqlParserMessage(ErrorCode, Row, Column, Argument), ErrorCode, Row, Column, Argument, LineText) {}

ESqlParser::ESqlParser(std::u16string Message, int32_t ErrorCode, int32_t Row, int32_t Column,
                       const std::string& Argument, const std::string& LineText)
    : Exception(std::move(Message)),
      Row(Row),
      Column(Column),
      ErrorCode(ErrorCode),
      Argument(Argument),
      LineText(LineText),
      LinePosition(Column) {}

void RegisterSqlServices(std::unique_ptr<IKdbSqlServices> Services) {
  SqlServicesRegistry().Register(std::move(Services));
}

IKdbSqlServices* SqlServices() { return SqlServicesRegistry().Get(); }

IKdbSqlServices& RequireSqlServices() { return SqlServicesRegistry().Require(); }

void ResetSqlServices() { SqlServicesRegistry().Reset(); }
