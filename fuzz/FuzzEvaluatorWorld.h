// The world of the fuzz targets that run language code against tables: a
// session over a folder database with three small tables (Kunde with memo
// and blob columns and an index, Info with record ids and a memo, Haus
// linking to Info) and a few program variables, made once per process, and
// the means to put the tables back or to check that they did not change.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "engine/tests/support/TableFixture.h"
#include "fuzz/FuzzSupport.h"
#include "language/solver/KdbCoreSolver.h"

class TSessionCore;

namespace kdbfuzz {

// The table tests' clock, whose sleeps pass at once for the thread that
// runs the inputs; the session's background threads sleep for real, if
// briefly: they do not spin, and a close that waits for one waits little.
class TEvaluatorClock : public TTableClock {
public:
  void Sleep(uint32_t MSec) override {
    if (std::this_thread::get_id() == FInputThread) TTableClock::Sleep(MSec);
    else std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(MSec, 1)));
  }

private:
  const std::thread::id FInputThread = std::this_thread::get_id();
};

// The session of every input, made once.
struct TEvaluatorWorld {
  TEvaluatorClock Clock;
  TTestLanguageCore TableCore;
  TSessionCore* Core = nullptr;
  TKdbLocalSession* Session = nullptr;
  TKdbCoreSolver* Solver = nullptr;
  std::vector<int32_t> Handles;
  std::vector<std::string> TableNames;
  // The database folder's files with the tables closed.
  std::string Folder;
  TFileSet Files;
};

// The world, made on first use; a set-up failure is a finding named after
// Target, the first target that asked.
TEvaluatorWorld& EvaluatorWorld(const std::string& Target);
// Every table back on its first record, table CurrentTable current, no
// error left from the input before.
void ResetWorld(TEvaluatorWorld& W, int32_t CurrentTable);
// The tables as they were made: an executed input may have changed them.
void RestoreTables(TEvaluatorWorld& W);
// A checking pass leaves every file of the database as it was (else a
// finding).
void CheckTablesUnchanged(TEvaluatorWorld& W);

}  // namespace kdbfuzz
