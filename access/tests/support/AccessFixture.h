// The surroundings of the flat interface's tests: the interface started
// over a scratch folder with the test clock, sessions over folder databases
// made through the local engine, and tables made in them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "access/KdbEngineInterface.h"
#include "engine/tests/support/TableFixture.h"
#include "platform/os/tests/support/TestFiles.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/KdbDataFileFormat.h"

class TKdbLocalSession;

// The flag of a column that may hold NULL, for the Flags of a TAccessColumn.
inline constexpr uint8_t Nullable = KdbColNullable;

// A column of a table made by AccessTest::AddTable.
struct TAccessColumn {
  TAccessColumn(std::string Name, int16_t Type, int32_t Length = 0, uint8_t Flags = 0, std::string Text = "",
                std::string Calculation = "")
      : Name(std::move(Name)), Type(Type), Length(Length), Flags(Flags), Text(std::move(Text)),
        Calculation(std::move(Calculation)) {}
  std::string Name;
  int16_t Type;
  int32_t Length;        // String capacity, Float decimals, ...
  uint8_t Flags;         // low byte of the column flags
  std::string Text;      // Enum values, Id text, linked table
  std::string Calculation;
};

class AccessTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The folder of the database Name.
  std::string Folder(const std::string& Name = "db") const { return FDir / Name; }
  // A session over a new folder database Name, its database open: the
  // session handle (0 with a failure when that fails).
  int16_t OpenFolderSession(const std::string& Name = "db");
  // The local session of a handle; the test fails for another.
  TKdbLocalSession& Local(int16_t Session);
  // Makes the table Name (Level; keys compiled from their column names)
  // through the local session and opens it with every right: its relation
  // handle (0 with a failure).
  int16_t AddTable(int16_t Session, const std::string& Name, int16_t Level, const std::vector<TAccessColumn>& Columns,
                   const std::vector<TTestKey>& Keys = {});
  // The session's last engine message (number and text), as UTF-8.
  std::string Message(int16_t Session);

  TStatementClock FClock;
  TTempDir FDir;
};
