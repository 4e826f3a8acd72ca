// The engine's password and progress callbacks and what they find their
// component by: the default password event and the thread's progress
// dataset; see KdbDatabase.h.
#include <algorithm>
#include <mutex>
#include <string>
#include <type_traits>

#include "access/KdbDatabase.h"
#include "access/KdbDataSetErrors.h"
#include "foundation/Memory.h"
#include "foundation/ObjectList.h"

namespace KdbDataSet {

static_assert(std::is_same_v<decltype(&PasswordCallback), TKdbPasswordCallback>,
              "the password callback has the engine's type");
static_assert(std::is_same_v<decltype(&ProgressCallback), TKdbProgressCallback>,
              "the progress callback has the engine's type");

namespace {

// The longest key handed back to the engine.
constexpr size_t MaxCallbackKeyLength = 80;

std::mutex DefaultPasswordLock;
TKdbPasswordEvent DefaultPassword;

thread_local TKdbDataSet* ProgressDataSetRef = nullptr;

// The handler of the database that has Session; empty when none.
TKdbPasswordEvent PasswordHandlerOf(int16_t Session) {
  TDatabaseListLock lock;
  for (int32_t i = 0; TKdbDatabase* database = DatabaseAt(i); ++i)
    if (database->SessionHandle() == Session) return database->OnPassword;
  return nullptr;
}

// Key as a zero-ended UTF-16 text into the engine's buffer.
void WriteCallbackKey(void* Buffer, const std::u16string& Key) {
  const size_t length = std::min(Key.size(), MaxCallbackKeyLength);
  for (size_t i = 0; i < length; ++i) TcvMemory::WriteInt16(Buffer, 2 * i, int16_t(Key[i]));
  TcvMemory::WriteInt16(Buffer, 2 * length, 0);
}

}  // namespace

void SetDefaultPasswordEvent(TKdbPasswordEvent Event) {
  std::lock_guard<std::mutex> lock(DefaultPasswordLock);
  DefaultPassword = std::move(Event);
}

TKdbPasswordEvent DefaultPasswordEvent() {
  std::lock_guard<std::mutex> lock(DefaultPasswordLock);
  return DefaultPassword;
}

void SetProgressDataSet(TKdbDataSet* DataSet) { ProgressDataSetRef = DataSet; }

TKdbDataSet* ProgressDataSet() { return ProgressDataSetRef; }

int32_t PasswordCallback(int16_t Session, const char* TableName, void* KeyBuffer) {
  return KdbRunCallbackHandler<int32_t>(1, [&]() -> int32_t {
    const std::string name = TableName ? TableName : "";
    std::u16string key;
    bool retry = false;
    bool asked = false;
    if (const TKdbPasswordEvent handler = PasswordHandlerOf(Session)) {
      handler(nullptr, name, key, retry);
      asked = true;
    }
    if (!asked) {
      if (const TKdbPasswordEvent event = DefaultPasswordEvent()) event(nullptr, name, key, retry);
    }
    if (!retry || !KeyBuffer) return 1;
    WriteCallbackKey(KeyBuffer, key);
    return 0;
  });
}

}  // namespace KdbDataSet
