/*
 * Exercises the file layer against real files in a temporary folder and checks the results and
 * last-error codes it gives, which follow Windows rules on Linux. FilesTest makes a fresh 64-byte
 * file for a test, which then opens it through one or more handles and sets opens, transfers,
 * range locks, deletes and moves against each other. Where two programs matter, a TChildProcess
 * holds the handles, and the two sides keep step by strict turns of Send and Receive. Many tests
 * walk a table of cases in order over the same file, so a case must leave the file usable for the
 * next. The last error is read right after the call that failed, before another call into the
 * layer can change it.
 */
#include "platform/os/Files.h"
#include "platform/os/FileTemps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

using A = TFileAccess;
using S = TFileShare;
using D = TFileDisposition;

TFileHandle Open(const std::string& Name, A Access, S Share, D Disposition = D::OpenExisting) {
  return SysOpenFile(Name, Access, Share, Disposition);
}

// A short or failed write stops this helper only: ASSERT_EQ returns from the function it stands
// in, so the calling test goes on with the failure recorded. Text must fit an int32_t count.
void WriteText(TFileHandle H, const std::string& Text, int64_t Position = 0) {
  ASSERT_EQ(SysWriteAt(H, Text.data(), int32_t(Text.size()), Position), int32_t(Text.size()));
}

// A read or write of Count bytes at Position that passes, or fails with a
// lock violation.
struct TTransferCase {
  TFileHandle Handle;
  bool Write;
  int64_t Position;
  // At most 4096, the size of the buffer RunTransfers shares among its cases, and for a read no
  // more than the file holds from Position on, since a passing read must return exactly Count.
  int32_t Count;
  bool Passes;
};

// Runs the cases in table order. Writes that pass put the buffer's bytes into the file, so later
// cases can rely on the file's length but not on its old contents.
template <size_t N>
void RunTransfers(const TTransferCase (&Cases)[N]) {
  std::vector<char> buffer(4096);
  for (const TTransferCase& c : Cases) {
    SCOPED_TRACE(std::to_string(c.Position) + (c.Write ? " write" : " read"));
    const int32_t n = c.Write ? SysWriteAt(c.Handle, buffer.data(), c.Count, c.Position)
                              : SysReadAt(c.Handle, buffer.data(), c.Count, c.Position);
    EXPECT_EQ(n, c.Passes ? c.Count : -1);
    if (!c.Passes) {
      EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
    }
  }
}

class FilesTest : public ::testing::Test {
protected:
  // The handle has to be closed here: left open for reading and writing, it would refuse a test's
  // first exclusive or write-denying open. A failed ASSERT in SetUp keeps the test body from
  // running.
  void SetUp() override {
    FName = FDir / "table.dat";
    TFileHandle h = Open(FName, A::ReadWrite, S::DenyNone, D::CreateNew);
    ASSERT_NE(h, InvalidFileHandle);
    WriteText(h, std::string(64, 'x'));
    SysCloseFile(h);
  }

  TTempDir FDir;
  std::string FName;
};

const char* AccessName(A Access) { return Access == A::Read ? "R" : Access == A::Write ? "W" : "RW"; }
const char* ShareName(S Share) {
  return Share == S::Exclusive ? "Excl" : Share == S::DenyWrite ? "DenyW" : Share == S::DenyRead ? "DenyR" : "None";
}

// The second open against the first, as Windows decides it.
struct TShareCase {
  A FirstAccess;
  S FirstShare;
  A SecondAccess;
  S SecondShare;
  bool SecondOpens;
};

// The second open passes when neither side's share mode denies what the other side's access does,
// so the check runs both ways. Write/DenyRead then Write/DenyNone opens, since the first denies
// only reading and the second only writes. Read/DenyNone then Write/DenyRead fails, though the
// first denies nothing, because the second denies the reading already going on.
const TShareCase kShareCases[] = {
    {A::Read, S::DenyNone, A::Read, S::DenyNone, true},
    {A::Read, S::DenyNone, A::ReadWrite, S::DenyNone, true},
    {A::Read, S::DenyWrite, A::ReadWrite, S::DenyNone, false},  // writes what the first denies
    {A::ReadWrite, S::DenyNone, A::Read, S::DenyWrite, false},  // denies what the first does
    {A::Read, S::DenyWrite, A::Read, S::DenyWrite, true},
    {A::Read, S::DenyWrite, A::Read, S::DenyNone, true},
    {A::ReadWrite, S::DenyWrite, A::Read, S::DenyWrite, false},
    {A::Read, S::DenyWrite, A::Write, S::DenyRead, false},
    {A::ReadWrite, S::Exclusive, A::Read, S::DenyNone, false},
    {A::Read, S::DenyNone, A::Read, S::Exclusive, false},
    {A::Write, S::DenyRead, A::Read, S::DenyNone, false},
    {A::Write, S::DenyRead, A::Write, S::DenyNone, true},
    {A::Read, S::DenyNone, A::Write, S::DenyRead, false},
    {A::Write, S::DenyNone, A::Read, S::DenyRead, true},
    {A::Write, S::DenyNone, A::ReadWrite, S::DenyWrite, false},
};

TEST_F(FilesTest, ShareModesBetweenTwoOpensOfOneProcess) {
  for (const TShareCase& c : kShareCases) {
    SCOPED_TRACE(std::string(AccessName(c.FirstAccess)) + "/" + ShareName(c.FirstShare) + " then " +
                 AccessName(c.SecondAccess) + "/" + ShareName(c.SecondShare));
    TFileHandle first = Open(FName, c.FirstAccess, c.FirstShare);
    ASSERT_NE(first, InvalidFileHandle);
    TFileHandle second = Open(FName, c.SecondAccess, c.SecondShare);
    EXPECT_EQ(second != InvalidFileHandle, c.SecondOpens);
    if (second == InvalidFileHandle) {
      EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Also reached with InvalidFileHandle when the second open was refused; its last error has
    // been checked by then, and the result of this close does not matter.
    SysCloseFile(second);
    SysCloseFile(first);
    // Closing releases the share locks.
    TFileHandle again = Open(FName, c.SecondAccess, c.SecondShare);
    // With no other handle left, the second open must pass even in the cases where it was refused
    // before. A share lock left behind by either close would show here.
    EXPECT_NE(again, InvalidFileHandle);
    SysCloseFile(again);
  }
}

TEST_F(FilesTest, ShareModesBetweenProcesses) {
  // The child holds the first open of each case while the parent tries the second.
  TChildProcess child([&](TChildProcess& self) {
    for (const TShareCase& c : kShareCases) {
      self.Receive();
      TFileHandle h = Open(FName, c.FirstAccess, c.FirstShare);
      self.Send(h == InvalidFileHandle ? "failed" : "open");
      self.Receive();
      SysCloseFile(h);
      self.Send("closed");
    }
    return 0;
  });
  for (const TShareCase& c : kShareCases) {
    SCOPED_TRACE(std::string(AccessName(c.FirstAccess)) + "/" + ShareName(c.FirstShare) + " then " +
                 AccessName(c.SecondAccess) + "/" + ShareName(c.SecondShare));
    child.Send("open");
    // Waiting for the answer makes sure that the first open stands before the second is tried;
    // without it the outcome would depend on which process ran first.
    ASSERT_EQ(child.Receive(), "open");
    TFileHandle second = Open(FName, c.SecondAccess, c.SecondShare);
    EXPECT_EQ(second != InvalidFileHandle, c.SecondOpens);
    if (second == InvalidFileHandle) {
      EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
    }
    SysCloseFile(second);
    child.Send("close");
    // This answer must be read before the next round, or the next Receive would get "closed" where
    // it expects "open".
    ASSERT_EQ(child.Receive(), "closed");
  }
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(FilesTest, RefusedCreateAlwaysLeavesTheContents) {
  TFileHandle reader = Open(FName, A::Read, S::DenyWrite);
  ASSERT_NE(reader, InvalidFileHandle);
  // The share check has to come before the file is emptied. Truncating as part of the system's
  // open would cut the file to 0 bytes even though the caller is then refused, and the size read
  // through the first handle would show it.
  EXPECT_EQ(Open(FName, A::ReadWrite, S::DenyNone, D::CreateAlways), InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
  int64_t size = 0;
  ASSERT_TRUE(SysGetFileSize(reader, size));
  EXPECT_EQ(size, 64);
  SysCloseFile(reader);
}

TEST_F(FilesTest, DispositionsAndTheirErrors) {
  std::string fresh = FDir / "fresh.dat";
  // A missing last name gives ERROR_FILE_NOT_FOUND, while a missing folder on the way to it gives
  // ERROR_PATH_NOT_FOUND, even with a disposition that may create the file.
  EXPECT_EQ(Open(fresh, A::Read, S::DenyNone), InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(FDir / "nowhere/fresh.dat", A::ReadWrite, S::DenyNone, D::CreateAlways), InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Open(FName, A::ReadWrite, S::DenyNone, D::CreateNew), InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_FILE_EXISTS);

  TFileHandle h = Open(fresh, A::ReadWrite, S::DenyNone, D::OpenAlways);
  ASSERT_NE(h, InvalidFileHandle);
  // The refused CreateNew above left ERROR_FILE_EXISTS behind, so a successful OpenAlways that
  // creates the file has to reset the last error, not just leave it alone.
  EXPECT_EQ(SysGetLastError(), ERROR_SUCCESS);
  SysCloseFile(h);
  h = Open(FName, A::ReadWrite, S::DenyNone, D::CreateAlways);
  ASSERT_NE(h, InvalidFileHandle);
  // Success and a last error together: CreateAlways returns a good handle and tells through
  // ERROR_ALREADY_EXISTS that it emptied an existing file.
  EXPECT_EQ(SysGetLastError(), ERROR_ALREADY_EXISTS);
  // Starts at -1 so that the 0 expected below must have been stored by the call.
  int64_t size = -1;
  ASSERT_TRUE(SysGetFileSize(h, size));
  EXPECT_EQ(size, 0);
  SysCloseFile(h);

  // Truncating needs write access, so asking for it with read access is a bad parameter. The
  // handles before this are closed, so no sharing conflict can hide that error.
  EXPECT_EQ(Open(FName, A::Read, S::DenyNone, D::TruncateExisting), InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Open(FDir.Path(), A::Read, S::DenyNone), InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, ReadsAndWritesAtSixtyFourBitPositions) {
  TFileHandle h = Open(FName, A::ReadWrite, S::Exclusive);
  ASSERT_NE(h, InvalidFileHandle);
  // 5 * 2^30 + 3 is 5368709123. Cut to 32 bits it would be 1073741827, and the size after the
  // write would come out near 1 GB. The cast comes before the shift because 5 << 30 overflows an
  // int.
  const int64_t far = (int64_t(5) << 30) + 3;  // beyond 4 GB
  WriteText(h, "far", far);
  int64_t size = 0;
  ASSERT_TRUE(SysGetFileSize(h, size));
  EXPECT_EQ(size, far + 3);
  char buffer[8] = {};
  EXPECT_EQ(SysReadAt(h, buffer, 8, far), 3);  // short at the end
  EXPECT_EQ(std::string(buffer, 3), "far");
  // Reading wholly past the end is no error: it returns 0, in contrast to the -1 for a negative
  // position below.
  EXPECT_EQ(SysReadAt(h, buffer, 8, far + 100), 0);
  EXPECT_EQ(SysReadAt(h, buffer, 4, -1), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_NEGATIVE_SEEK);

  ASSERT_TRUE(SysSetEndOfFile(h, 10));
  ASSERT_TRUE(SysGetFileSize(h, size));
  EXPECT_EQ(size, 10);
  ASSERT_TRUE(SysSetEndOfFile(h, 20));  // extends with zeros
  // Bytes 10 to 17 were x before the file was cut to 10, so zeros here show that the cut really
  // dropped them and that extending does not bring them back.
  EXPECT_EQ(SysReadAt(h, buffer, 8, 10), 8);
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));
  EXPECT_TRUE(SysFlushFile(h));
  SysCloseFile(h);
}

// More pieces than one system call takes, empty ones among them: the file
// holds their bytes joined, as one write would have left it.
TEST_F(FilesTest, GatheredWriteLeavesThePiecesJoined) {
  TFileHandle h = Open(FName, A::ReadWrite, S::DenyNone);
  ASSERT_NE(h, InvalidFileHandle);
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<uint8_t> joined;
  // Every seventh piece is empty, the first among them; the others have 1 to 13 bytes filled with
  // their own index, so a lost, doubled or swapped piece shows in the comparison. Together they
  // make 1801 bytes.
  for (int i = 0; i < 300; ++i) {
    pieces.emplace_back(size_t(i % 7 == 0 ? 0 : i % 13 + 1), uint8_t(i));
    joined.insert(joined.end(), pieces.back().begin(), pieces.back().end());
  }
  // The spans only point into pieces, which therefore must stay unchanged for as long as spans is
  // used.
  const std::vector<std::span<const uint8_t>> spans(pieces.begin(), pieces.end());
  // The return value counts bytes over the whole list of pieces. Starting at 40 leaves the first
  // 40 x of the file in place, and the file grows from 64 to 1841 bytes.
  EXPECT_EQ(SysWriteGatherAt(h, spans, 40), int32_t(joined.size()));
  std::vector<uint8_t> read(joined.size() + 40);
  ASSERT_EQ(SysReadAt(h, read.data(), int32_t(read.size()), 0), int32_t(read.size()));
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 40), std::vector<uint8_t>(40, 'x'));
  EXPECT_EQ(std::vector<uint8_t>(read.begin() + 40, read.end()), joined);
  EXPECT_EQ(SysWriteGatherAt(h, {}, 0), 0);

  // The errors of a single write: another handle's lock over any part,
  // a negative position, a handle without write access.
  TFileHandle other = Open(FName, A::ReadWrite, S::DenyNone);
  ASSERT_TRUE(SysLockRange(other, 100, 1, true));
  // The pieces would cover bytes 60 to 1860, so the single locked byte 100 lies in their middle,
  // beyond the first pieces. The check has to span the total length, not just the first piece.
  EXPECT_EQ(SysWriteGatherAt(h, spans, 60), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(SysWriteGatherAt(h, spans, -1), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_NEGATIVE_SEEK);
  TFileHandle reader = Open(FName, A::Read, S::DenyNone);
  // This write would also run over the locked byte 100, yet the error is ERROR_ACCESS_DENIED: a
  // handle without write access is turned away before locks count.
  EXPECT_EQ(SysWriteGatherAt(reader, spans, 0), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  SysCloseFile(reader);
  SysCloseFile(other);
  SysCloseFile(h);
}

TEST_F(FilesTest, FlushDirectoryTakesFoldersOnly) {
  ASSERT_TRUE(SysCreateDirectory(FDir / "Sub"));
  // Error is compared only where Done is false; the 0 in the other cases is a filler.
  struct TCase {
    std::string Name;
    bool Done;
    int32_t Error;
  } cases[] = {
      {FDir.Path(), true, 0},
      {FDir / "sub", true, 0},  // found ignoring case
      {FDir / "sub/", true, 0},
      {FDir / "missing", false, ERROR_FILE_NOT_FOUND},
      {FDir / "missing/deeper", false, ERROR_PATH_NOT_FOUND},
      {FName, false, ERROR_DIRECTORY},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SysFlushDirectory(c.Name), c.Done) << c.Name;
    if (!c.Done) {
      EXPECT_EQ(SysGetLastError(), c.Error) << c.Name;
    }
  }
}

TEST_F(FilesTest, HandlesAreCheckedForAccessAndValidity) {
  TFileHandle reader = Open(FName, A::Read, S::DenyNone);
  ASSERT_NE(reader, InvalidFileHandle);
  EXPECT_EQ(SysWriteAt(reader, "y", 1, 0), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SysSetEndOfFile(reader, 0));
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  TFileHandle writer = Open(FName, A::Write, S::DenyNone);
  char c;
  // Reading is refused on a write-only handle just as writing is on a read-only one; access is
  // checked in both directions.
  EXPECT_EQ(SysReadAt(writer, &c, 1, 0), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  SysCloseFile(writer);

  ASSERT_TRUE(SysCloseFile(reader));
  // A closed handle stays invalid even when a new open follows.
  TFileHandle next = Open(FName, A::Read, S::DenyNone);
  // The new handle must have another value than the one just closed. Linux hands out the lowest
  // free descriptor number again, so a handle that was just that number would make the stale one
  // reach the new file.
  EXPECT_NE(next, reader);
  EXPECT_EQ(SysReadAt(reader, &c, 1, 0), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SysCloseFile(reader));
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_HANDLE);
  SysCloseFile(next);
}

TEST_F(FilesTest, RangeLocksConflictBetweenTwoOpensOfOneProcess) {
  TFileHandle h1 = Open(FName, A::ReadWrite, S::DenyNone);
  TFileHandle h2 = Open(FName, A::ReadWrite, S::DenyNone);
  // The two handles must conflict although one process holds both. Linux's classic record locks
  // belong to the process and would let the second lock through.
  ASSERT_TRUE(SysLockRange(h1, 0, 4, true));
  // Bytes 2 to 5 meet the locked 0 to 3 in bytes 2 and 3; an overlap in part is enough. A shared
  // lock on byte 3 alone, below, is refused as well.
  EXPECT_FALSE(SysLockRange(h2, 2, 4, true));
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(SysLockRange(h2, 3, 1, false));
  EXPECT_TRUE(SysLockRange(h2, 4, 4, true));  // adjacent is free

  // Shared locks admit shared locks only.
  ASSERT_TRUE(SysLockRange(h1, 10, 2, false));
  EXPECT_TRUE(SysLockRange(h2, 10, 2, false));
  EXPECT_FALSE(SysLockRange(h2, 11, 1, true));

  // A handle cannot lock over its own lock, and unlocks exactly what it locked.
  EXPECT_FALSE(SysLockRange(h1, 1, 1, true));
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  // Bytes 0 and 1 are locked, but as part of a range of 4. Unlocking does not split a range, so
  // this fails and leaves the lock whole for the matching unlock below.
  EXPECT_FALSE(SysUnlockRange(h1, 0, 2));
  EXPECT_EQ(SysGetLastError(), ERROR_NOT_LOCKED);
  ASSERT_TRUE(SysUnlockRange(h1, 0, 4));
  EXPECT_FALSE(SysUnlockRange(h1, 0, 4));
  EXPECT_TRUE(SysLockRange(h2, 0, 4, true));

  // Closing releases every lock of the handle.
  SysCloseFile(h2);
  // Bytes 0 to 7 span both exclusive ranges h2 held, 0 to 3 and 4 to 7, so this passes only if
  // both went with the close. The handle's own shared lock at 10 and 11 lies outside.
  EXPECT_TRUE(SysLockRange(h1, 0, 8, true));
  SysCloseFile(h1);
}

// Threads share the handle table and the range list of a handle: opens,
// closes, transfers and range locks running at once each keep their result.
TEST_F(FilesTest, HandlesAndRangeLocksServeThreadsAtOnce) {
  TFileHandle shared = Open(FName, A::ReadWrite, S::DenyNone);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // One counter per thread, so no two threads write the same element and no lock is needed. The
  // vector is read only after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  // Thread t locks byte 100 + t through the shared handle and writes byte t through its own, so
  // threads do not conflict by design and a failed step points at the handle table or the range
  // list. For t = 2 that is lock byte 102 and data byte 2.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const uint8_t byte = uint8_t(t + 1);
      for (int i = 0; i < kRounds; ++i) {
        TFileHandle own = SysOpenFile(FName, A::ReadWrite, S::DenyNone, TFileDisposition::OpenExisting);
        uint8_t back = 0;
        // The steps stop at the first failure, which can leave the range locked on the shared
        // handle. As a handle cannot lock over its own lock, that thread's later rounds then fail
        // too, so a high count may stem from one fault.
        const bool done = own != InvalidFileHandle && SysLockRange(shared, uint64_t(100 + t), 1, true) &&
                          SysWriteAt(own, &byte, 1, t) == 1 && SysReadAt(shared, &back, 1, t) == 1 &&
                          back == byte && SysUnlockRange(shared, uint64_t(100 + t), 1) && SysCloseFile(own);
        if (!done) ++failures[size_t(t)];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  // Every range was given back.
  EXPECT_TRUE(SysLockRange(shared, 100, kThreads, true));
  SysCloseFile(shared);
}

TEST_F(FilesTest, LockOffsetsMapIntoTheLinuxRange) {
  TFileHandle h1 = Open(FName, A::ReadWrite, S::DenyNone);
  TFileHandle h2 = Open(FName, A::ReadWrite, S::DenyNone);
  struct TCase {
    uint64_t Offset;
    uint64_t Length;
    bool Usable;
  };
  // Two areas can be locked: offsets below 2^62 and a high one reaching up to the last byte, 2^64
  // - 1. Linux takes signed 64-bit offsets, so the high one has to be moved to be used at all. In
  // the first case offset plus length is exactly 2^64, which wraps to 0 in 64 bits; a plain check
  // of the end would wrongly refuse it.
  const TCase cases[] = {
      {0xFFFFFFFFFFFFFFF0ull, 16, true},         // up to the last Windows byte
      {0xFFFFFFFF00000000ull, 1, true},
      {(uint64_t(1) << 62) - 1, 1, true},        // last byte of the data range
      {(uint64_t(1) << 62) - 1, 2, false},       // crosses into the gap
      {uint64_t(1) << 63, 1, false},             // the gap
      {0x7000000000000001ull, 1, false},         // where the sentinels live on Linux
      {100, 0, false},                           // 0 would mean "to the end" on Linux
      {0xFFFFFFFFFFFFFFFFull, 2, false},         // beyond 2^64
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Offset);
    EXPECT_EQ(SysLockRange(h1, c.Offset, c.Length, true), c.Usable);
    if (!c.Usable) {
      EXPECT_EQ(SysGetLastError(), ERROR_INVALID_PARAMETER);
      continue;
    }
    // The conflict shows that the offset was mapped to the same place for both handles and not
    // just accepted.
    EXPECT_FALSE(SysLockRange(h2, c.Offset, c.Length, false));
    EXPECT_TRUE(SysUnlockRange(h1, c.Offset, c.Length));
  }
  // High locks leave the share modes alone.
  ASSERT_TRUE(SysLockRange(h1, 0xFFFFFFFFFFFFFFF0ull, 16, true));
  // The lock held by h1 reaches the very top of the offset range. If it were mapped onto the bytes
  // that keep the share modes, this open would be refused.
  TFileHandle h3 = Open(FName, A::ReadWrite, S::DenyNone);
  EXPECT_NE(h3, InvalidFileHandle);
  SysCloseFile(h3);
  SysCloseFile(h2);
  SysCloseFile(h1);
}

TEST_F(FilesTest, LockedRangeReadsAsLockViolationForOthersOnly) {
  TFileHandle owner = Open(FName, A::ReadWrite, S::DenyNone);
  TFileHandle other = Open(FName, A::ReadWrite, S::DenyNone);
  ASSERT_TRUE(SysLockRange(owner, 10, 10, true));
  ASSERT_TRUE(SysLockRange(owner, 30, 10, false));
  // The locks cover bytes 10 to 19 exclusively and 30 to 39 shared. The cases touch the edges: a
  // read of 0 to 9 and a write of 20 to 29 just miss them, while byte 19 is the last one locked.
  const TTransferCase cases[] = {
      {other, false, 0, 32, false},   // overlaps the exclusive lock
      {other, false, 0, 10, true},
      {other, false, 19, 1, false},
      {other, false, 30, 10, true},   // a shared lock lets others read
      {other, true, 30, 10, false},   // but not write
      {other, true, 20, 10, true},
      {owner, false, 0, 64, true},    // own locks never stand in the way
      {owner, true, 10, 10, true},
      {owner, true, 30, 10, true},
  };
  RunTransfers(cases);
  SysCloseFile(other);
  SysCloseFile(owner);
}

TEST_F(FilesTest, LocksConflictBetweenProcessesAndDieWithTheirProcess) {
  TChildProcess child([&](TChildProcess& self) {
    TFileHandle h = Open(FName, A::ReadWrite, S::DenyNone);
    // Two separate ranges, so that the parent can have the first one unlocked on request while the
    // second stays held until the process ends.
    bool locked = SysLockRange(h, 0, 4, true) && SysLockRange(h, 55, 1, true);
    self.Send(locked ? "locked" : "failed");
    if (self.Receive() == "unlock") {
      SysUnlockRange(h, 0, 4);
      self.Send("unlocked");
    }
    self.Receive();  // ends without closing, as a killed program would
    return 0;
  });
  ASSERT_EQ(child.Receive(), "locked");
  TFileHandle h = Open(FName, A::ReadWrite, S::DenyNone);
  EXPECT_FALSE(SysLockRange(h, 0, 4, true));
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  char byte;
  // Byte 55 has to lie inside the 64-byte file: at or past the end, a read that got through would
  // return 0 and not the 1 expected further down.
  EXPECT_EQ(SysReadAt(h, &byte, 1, 55), -1);  // the liveness probe of a lock file
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  // A read that does not look for locks is the caller's word that nobody
  // can hold them: it reads past the other program's lock.
  EXPECT_EQ(SysReadAt(h, &byte, 1, 55, false), 1);
  // Asking for the look-up by name gives the same refusal as leaving the argument out, here on
  // byte 0, which the child still holds.
  EXPECT_EQ(SysReadAt(h, &byte, 1, 0, true), -1);
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  child.Send("unlock");
  ASSERT_EQ(child.Receive(), "unlocked");
  EXPECT_TRUE(SysLockRange(h, 0, 4, true));
  child.Kill();
  // Wait follows Kill because a signal only starts the end of a process. The locks must be gone
  // before the next two lines test for them.
  child.Wait();
  EXPECT_EQ(SysReadAt(h, &byte, 1, 55), 1);
  EXPECT_TRUE(SysLockRange(h, 55, 1, true));
  SysCloseFile(h);
}

TEST_F(FilesTest, TransfersLookForLocksOnlyWhereTheFileCanBeLocked) {
  {
    TFileHandle h = Open(FName, A::ReadWrite, S::DenyNone);
    // 2048 bytes let the longest case, 1024 bytes from 1024, be read in full; a shorter file would
    // give a short count, which RunTransfers takes for a failure.
    WriteText(h, std::string(2048, 'y'));
    SysCloseFile(h);
  }
  // Another program holds the liveness byte of a lock-file slot and a
  // reader's byte of a compound file's lock bytes.
  TChildProcess child([&](TChildProcess& self) {
    TFileHandle h = Open(FName, A::ReadWrite, S::DenyNone);
    self.Send(SysLockRange(h, 55, 1, true) && SysLockRange(h, 770, 1, true) ? "locked" : "failed");
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), "locked");
  TFileHandle anywhere = Open(FName, A::ReadWrite, S::DenyNone);
  TFileHandle lockBytes = Open(FName, A::ReadWrite, S::DenyNone);
  TFileHandle nowhere = Open(FName, A::ReadWrite, S::DenyNone);
  // From here on lockBytes looks for locks only in bytes 768 to 777 of the data, and nowhere in
  // none of it; anywhere keeps the default and looks at the whole transfer.
  ASSERT_TRUE(SysSetLockableRange(lockBytes, 768, 10));
  ASSERT_TRUE(SysSetLockableRange(nowhere, 0, 0));
  // The child holds bytes 55 and 770. A read of 760 to 779 through lockBytes meets 770 and fails,
  // while its read of 0 to 767 passes over the locked 55, because that byte is outside the range
  // it was told to watch. The same 0 to 1023 that fails through anywhere passes through nowhere,
  // for writing too.
  const TTransferCase cases[] = {
      {anywhere, false, 55, 1, false},    // the probe of a slot's liveness byte
      {anywhere, false, 0, 1024, false},
      {anywhere, false, 0, 55, true},
      {lockBytes, false, 0, 768, true},   // page 0 read around the lock bytes
      {lockBytes, false, 1024, 1024, true},
      {lockBytes, false, 760, 20, false},
      {lockBytes, true, 0, 1024, false},
      {lockBytes, false, 55, 1, true},    // declared unlockable: not looked at
      {nowhere, false, 0, 1024, true},
      {nowhere, true, 0, 1024, true},
  };
  RunTransfers(cases);

  // A handle never locks where its transfers do not look.
  EXPECT_FALSE(SysLockRange(lockBytes, 0, 4, true));
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_PARAMETER);
  // The range has to fit whole: 776 to 779 starts inside 768 to 777 but runs two bytes over.
  EXPECT_FALSE(SysLockRange(lockBytes, 776, 4, true));
  EXPECT_TRUE(SysLockRange(lockBytes, 768, 1, true));
  EXPECT_FALSE(SysLockRange(nowhere, 1000, 1, false));
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_PARAMETER);
  // Declaring an empty lockable range closes off the data bytes only; the high offsets stay
  // lockable, here 2^64 - 11.
  EXPECT_TRUE(SysLockRange(nowhere, ~uint64_t(0) - 10, 1, true));  // above the data
  ASSERT_TRUE(SysLockRange(anywhere, 0, 4, true));
  // The handle now holds bytes 0 to 3, which a lockable range of 768 to 777 would leave out.
  // Accepting it would break the rule that a handle holds no data lock its transfers do not look
  // for.
  EXPECT_FALSE(SysSetLockableRange(anywhere, 768, 10));
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  // 2^62 is the first offset past the data range, so it cannot be declared lockable.
  EXPECT_FALSE(SysSetLockableRange(nowhere, uint64_t(1) << 62, 1));
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_PARAMETER);

  child.Send("end");
  child.Wait();
  for (TFileHandle h : {anywhere, lockBytes, nowhere}) SysCloseFile(h);
}

TEST_F(FilesTest, OpenFileCannotBeDeletedOrRenamed) {
  TFileHandle h = Open(FName, A::Read, S::DenyNone);
  ASSERT_NE(h, InvalidFileHandle);
  // Linux itself would remove or rename an open file without complaint, so the refusal has to come
  // from the layer, even for a handle that denies nothing to others.
  EXPECT_FALSE(SysDeleteFile(FName));
  EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(SysMoveFile(FName, FDir / "moved.dat"));
  EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
  SysCloseFile(h);
  EXPECT_TRUE(SysMoveFile(FName, FDir / "moved.dat"));
  EXPECT_TRUE(SysDeleteFile(FDir / "moved.dat"));
  EXPECT_FALSE(SysFileExists(FDir / "moved.dat"));
}

TEST_F(FilesTest, FileOpenInAnotherProcessCannotBeDeleted) {
  TChildProcess child([&](TChildProcess& self) {
    TFileHandle h = Open(FName, A::Read, S::DenyNone);
    self.Send(h == InvalidFileHandle ? "failed" : "open");
    self.Receive();
    SysCloseFile(h);
    self.Send("closed");
    return 0;
  });
  ASSERT_EQ(child.Receive(), "open");
  EXPECT_FALSE(SysDeleteFile(FName));
  EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
  child.Send("close");
  // The name may be deleted only once the child has confirmed its close; sending the request alone
  // would leave a race.
  ASSERT_EQ(child.Receive(), "closed");
  EXPECT_TRUE(SysDeleteFile(FName));
  EXPECT_EQ(child.Wait(), 0);
}

// Closing and deleting in one call deletes as closing first and deleting
// by name would: the handle is gone either way, and a file another handle
// holds open or that is read-only stays.
TEST_F(FilesTest, CloseAndDeleteActsAsCloseThenDelete) {
  struct TCase {
    A Access;
    S Share;
    bool OtherHandle;  // a second handle (sharing everything) holds the file
    bool ReadOnly;     // the file's read-only attribute is set while it is open
    int32_t Error;     // 0: deleted
  };
  // The second handle reads and denies nothing, so it can join both first opens it is paired with,
  // including the one that denies writing. A failed open of it would let the delete pass and the
  // case fail.
  const TCase cases[] = {
      {A::ReadWrite, S::Exclusive, false, false, 0},
      {A::ReadWrite, S::DenyNone, false, false, 0},
      {A::ReadWrite, S::DenyNone, true, false, ERROR_SHARING_VIOLATION},
      {A::Read, S::DenyWrite, true, false, ERROR_SHARING_VIOLATION},
      {A::ReadWrite, S::Exclusive, false, true, ERROR_ACCESS_DENIED},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(AccessName(c.Access)) + " " + ShareName(c.Share) + (c.OtherHandle ? " other" : "") +
                 (c.ReadOnly ? " read-only" : ""));
    const TFileHandle h = Open(FName, c.Access, c.Share);
    ASSERT_NE(h, InvalidFileHandle);
    const TFileHandle other = c.OtherHandle ? Open(FName, A::Read, S::DenyNone) : InvalidFileHandle;
    // Set after the open, because a read-only file refuses to be opened for writing.
    if (c.ReadOnly) { ASSERT_TRUE(SysSetFileAttributes(FName, faReadOnly)); }
    EXPECT_EQ(SysCloseAndDeleteFile(h, FName), c.Error == 0);
    if (c.Error != 0) { EXPECT_EQ(SysGetLastError(), c.Error); }
    EXPECT_EQ(SysFileExists(FName), c.Error != 0);
    // The handle must be gone whether or not the delete worked, so a second close finds it invalid
    // in every case. A caller must not close it again after a failed delete.
    EXPECT_FALSE(SysCloseFile(h));
    EXPECT_EQ(SysGetLastError(), ERROR_INVALID_HANDLE);
    if (other != InvalidFileHandle) SysCloseFile(other);
    // Puts the file back for the next case: the attribute is cleared so it can be opened for
    // writing, and a deleted file is made anew, empty, since the cases do not look at its
    // contents.
    if (c.ReadOnly) { ASSERT_TRUE(SysSetFileAttributes(FName, 0)); }
    if (!SysFileExists(FName)) SysCloseFile(Open(FName, A::ReadWrite, S::DenyNone, D::CreateNew));
  }
}

// A file moved away under its exclusive handle stays; the name is deleted
// as it stands now, as after closing.
TEST_F(FilesTest, CloseAndDeleteOfAFileMovedAwayDeletesByName) {
  const TFileHandle h = Open(FName, A::ReadWrite, S::Exclusive);
  ASSERT_NE(h, InvalidFileHandle);
  const std::string moved = FDir / "moved.dat";
  // The system's rename is called directly, since SysMoveFile refuses a file that is open.
  ASSERT_EQ(::rename(FName.c_str(), moved.c_str()), 0);
  SysCloseFile(Open(FName, A::ReadWrite, S::DenyNone, D::CreateNew));
  // The handle still stands for the file now called moved.dat, while FName names a new one.
  // Deleting whatever the handle refers to, or skipping the delete because the two differ, would
  // fail the checks below.
  EXPECT_TRUE(SysCloseAndDeleteFile(h, FName));
  EXPECT_FALSE(SysFileExists(FName));
  EXPECT_TRUE(SysFileExists(moved));
  // A name that is not there: the handle is closed all the same.
  const TFileHandle again = Open(moved, A::ReadWrite, S::Exclusive);
  ASSERT_NE(again, InvalidFileHandle);
  EXPECT_FALSE(SysCloseAndDeleteFile(again, FDir / "missing.dat"));
  EXPECT_EQ(SysGetLastError(), ERROR_FILE_NOT_FOUND);
  // An open file cannot be deleted, so this passes only if the failed call above really closed its
  // handle.
  EXPECT_TRUE(SysDeleteFile(moved));
}

TEST_F(FilesTest, DeleteMoveAndDirectoryErrors) {
  EXPECT_FALSE(SysDeleteFile(FDir / "missing.dat"));
  EXPECT_EQ(SysGetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SysDeleteFile(FDir / "missing/x.dat"));
  EXPECT_EQ(SysGetLastError(), ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(SysCreateDirectory(FDir / "sub"));
  // Names are compared ignoring case, so "SUB" meets the existing "sub" although Linux could hold
  // both side by side.
  EXPECT_FALSE(SysCreateDirectory(FDir / "SUB"));
  EXPECT_EQ(SysGetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(SysCreateDirectory(FDir / "none/sub"));
  EXPECT_EQ(SysGetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SysDeleteFile(FDir / "sub"));
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);

  // A read-only file refuses writing and deleting until the attribute goes.
  ASSERT_TRUE(SysSetFileAttributes(FName, faReadOnly));
  EXPECT_EQ(SysGetFileAttributes(FName), faReadOnly);
  EXPECT_EQ(Open(FName, A::ReadWrite, S::DenyNone), InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SysDeleteFile(FName));
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  TFileHandle reader = Open(FName, A::Read, S::DenyNone);
  EXPECT_NE(reader, InvalidFileHandle);
  SysCloseFile(reader);
  ASSERT_TRUE(SysSetFileAttributes(FName, 0));

  // Moves never replace; a change of case is a rename.
  TFileHandle h = Open(FDir / "other.dat", A::ReadWrite, S::DenyNone, D::CreateNew);
  SysCloseFile(h);
  EXPECT_FALSE(SysMoveFile(FName, FDir / "OTHER.DAT"));
  EXPECT_EQ(SysGetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(SysMoveFile(FName, FDir / "sub/Table.DAT"));
  // The target name is found here too, ignoring case, but it is the source itself. The check for
  // an existing target has to let that through, or the case of a name could not be changed.
  EXPECT_TRUE(SysMoveFile(FDir / "sub/table.dat", FDir / "sub/TABLE.dat"));
  EXPECT_EQ(SysGetFileAttributes(FDir / "sub/TABLE.dat"), 0);
  EXPECT_FALSE(SysRemoveDirectory(FDir / "sub"));
  EXPECT_EQ(SysGetLastError(), ERROR_DIR_NOT_EMPTY);
  ASSERT_TRUE(SysDeleteFile(FDir / "sub/table.dat"));
  EXPECT_TRUE(SysRemoveDirectory(FDir / "Sub"));
  EXPECT_FALSE(SysDirectoryExists(FDir / "sub"));
}

TEST_F(FilesTest, SameFileNoticesAFileReplacedUnderItsName) {
  // The comparison is between the open file and the one now under the name. A path remembered at
  // the open would still match after the rename below and miss the change.
  TFileHandle h = Open(FName, A::ReadWrite, S::DenyNone);
  EXPECT_TRUE(SysIsSameFile(h, FDir / "TABLE.DAT"));
  // Another program (not going through this layer) replaces the file.
  ASSERT_EQ(rename(FName.c_str(), (FDir / "old.dat").c_str()), 0);
  // CreateNew passes although h is still open, because the name is free after the rename; h goes
  // on holding the old file.
  TFileHandle fresh = Open(FName, A::ReadWrite, S::DenyNone, D::CreateNew);
  EXPECT_FALSE(SysIsSameFile(h, FName));
  EXPECT_TRUE(SysIsSameFile(fresh, FName));
  SysCloseFile(fresh);
  SysCloseFile(h);
}

// Standard output led into a file of the system for the call: /dev/full
// takes nothing (a full disk), /dev/null everything.  What a failed write
// left in the stream's buffer is dropped before standard output returns.
bool WriteStdOutInto(const char* Device, std::string_view Text) {
  // Text already buffered must reach the real standard output first; otherwise it would go to the
  // device, or be thrown away by the purge below.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int device = open(Device, O_WRONLY);
  dup2(device, STDOUT_FILENO);
  // Descriptor 1 keeps the device open after dup2, so the first descriptor is no longer needed.
  close(device);
  const bool written = SysWriteStdOut(Text);
  // Has to come before standard output is put back: text still buffered after a failed write would
  // otherwise appear there with the next flush.
  __fpurge(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return written;
}

TEST(StdOutTest, AWriteThatFailsSaysSoWithTheLastError) {
  // Set to a known value, so the check after the write into /dev/null shows that a successful
  // write leaves no error behind.
  SysSetLastError(ERROR_SUCCESS);
  EXPECT_TRUE(WriteStdOutInto("/dev/null", "text"));
  EXPECT_EQ(SysGetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(WriteStdOutInto("/dev/full", "text"));
  EXPECT_EQ(SysGetLastError(), ERROR_DISK_FULL);
}

TEST(OpenModeTest, DecodesTheClassLibraryModeByte) {
  struct TCase {
    uint8_t Mode;
    bool Valid;
    A Access;
    S Share;
  };
  // The low four bits give the access (0 read, 1 write, 2 both) and the next four the share mode,
  // where 0x00 and 0x10 both decode as exclusive. So 0x21 splits into 1, writing, and 0x20,
  // denying writes. A 3 in the low part or a 5 in the high part is refused.
  const TCase cases[] = {
      {0x10, true, A::Read, S::Exclusive},   {0x12, true, A::ReadWrite, S::Exclusive},
      {0x40, true, A::Read, S::DenyNone},    {0x42, true, A::ReadWrite, S::DenyNone},
      {0x21, true, A::Write, S::DenyWrite},  {0x30, true, A::Read, S::DenyRead},
      {0x00, true, A::Read, S::Exclusive},   {0x03, false, A::Read, S::DenyNone},
      {0x50, false, A::Read, S::DenyNone},
  };
  for (const TCase& c : cases) {
    A access;
    S share;
    SCOPED_TRACE(int(c.Mode));
    ASSERT_EQ(DecodeOpenMode(c.Mode, access, share), c.Valid);
    // For a refused mode access and share may be unset, so they are not read; the values in the
    // table's invalid rows are fillers.
    if (!c.Valid) continue;
    EXPECT_EQ(access, c.Access);
    EXPECT_EQ(share, c.Share);
  }
}

}  // namespace

TEST_F(FilesTest, ReadsOnlyRegularFilesWhole) {
  const std::string file = FDir / "picture.bmp";
  // The length 4 is passed because the text holds a zero byte, at which a plain C string would
  // end. The 70004 bytes must come back whole, zero byte included.
  const std::string content = std::string("BM\0\1", 4) + std::string(70000, 'x');
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(fwrite(content.data(), 1, content.size(), f), content.size());
  fclose(f);
  std::string data;
  EXPECT_TRUE(SysReadRegularFile(file, data));
  EXPECT_EQ(data, content);
  // A pipe without a writer would wait for ever once opened.
  const std::string fifo = FDir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0400), 0);
  // The kind of file has to be found out without a blocking open, or the test would hang here and
  // not fail.
  EXPECT_FALSE(SysReadRegularFile(fifo, data));
  // data still held the 70004 bytes of the first read, so a refused read clears the caller's
  // string and does not leave old contents in it.
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(SysReadRegularFile(FDir.Path(), data));
  EXPECT_FALSE(SysReadRegularFile(FDir / "missing.bmp", data));
}

namespace {

// Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and so cannot stand in a function
// that returns a string. A failed read is recorded and the comparison in the caller goes on.
std::string ReadText(const std::string& Name) {
  std::string data;
  EXPECT_TRUE(SysReadRegularFile(Name, data));
  return data;
}

}  // namespace

TEST_F(FilesTest, ReplaceFileMovesOverTheTarget) {
  const std::string source = FDir / "new.dat";
  TFileHandle h = Open(source, A::ReadWrite, S::DenyNone, D::CreateNew);
  WriteText(h, "neu");
  SysCloseFile(h);

  // A target in use or read-only is refused, and both files stay.
  h = Open(FName, A::Read, S::DenyNone);
  EXPECT_FALSE(SysReplaceFile(source, FName));
  EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
  SysCloseFile(h);
  ASSERT_TRUE(SysSetFileAttributes(FName, faReadOnly));
  EXPECT_FALSE(SysReplaceFile(source, FName));
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SysSetFileAttributes(FName, 0));
  // Checked after both refusals: neither may have touched the target. That the source stayed as
  // well shows in the replacement that follows.
  EXPECT_EQ(ReadText(FName), std::string(64, 'x'));

  EXPECT_TRUE(SysReplaceFile(source, FName));
  EXPECT_EQ(ReadText(FName), "neu");
  EXPECT_FALSE(SysFileExists(source));
  EXPECT_FALSE(SysReplaceFile(source, FName));
  EXPECT_EQ(SysGetLastError(), ERROR_FILE_NOT_FOUND);
}

// A writer's temporary name is one the clean-up knows as a temporary file
// of its target, and no two are alike.
TEST_F(FilesTest, NewTempFileNamesHaveTheFormOfSavesTemporaryFiles) {
  // The form is a dot, the target's name, ".tmp", the process number, a dash and digits. The
  // process number is what lets a clean-up tell whether the writer is still running.
  const std::string prefix = std::string(FDir / ".table.dat.tmp") + std::to_string(getpid()) + "-";
  const std::string first = SysNewTempFileName(FDir / "table.dat");
  const std::string second = SysNewTempFileName(FDir / "table.dat");
  EXPECT_EQ(first.substr(0, prefix.size()), prefix);
  EXPECT_EQ(second.substr(0, prefix.size()), prefix);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    const std::string rest = name.substr(prefix.size());
    EXPECT_FALSE(rest.empty());
    EXPECT_EQ(rest.find_first_not_of("0123456789"), std::string::npos) << name;
  }
  // Without a folder in the target the result has none either, and starts directly with the dot;
  // ".x.pdf.tmp" is 10 characters long.
  EXPECT_EQ(SysNewTempFileName("x.pdf").substr(0, 10), ".x.pdf.tmp");
}

// Temporary files that saves of table.dat left in processes that are gone
// are removed by the next save, also through a link, and by the call made
// for it; a live process's, another file's and names of another form stay.
TEST_F(FilesTest, LeftoversOfSavesOfGoneProcessesAreRemoved) {
  TChildProcess ended([](TChildProcess& Self) {
    Self.Send(std::to_string(getpid()));
    return 0;
  });
  const std::string dead = ended.Receive();
  // The process must be waited for before its number counts as gone: an ended child that nobody
  // has waited for still keeps its number on Linux.
  ended.Wait();
  TChildProcess running([](TChildProcess& Self) {
    Self.Send(std::to_string(getpid()));
    // Blocks until the message at the end of the test, so that the number stays that of a live
    // process through both rounds.
    Self.Receive();
    return 0;
  });
  const std::string live = running.Receive();
  struct Case {
    std::string Name;
    bool Removed;
  };
  // Only a complete match goes: the leading dot, the right target, a gone process, a dash and
  // nothing but digits after it. The current process counts as live like the running child, so its
  // own file stays too.
  const Case cases[] = {
      {".table.dat.tmp" + dead + "-0", true},
      {".table.dat.tmp" + dead + "-17", true},
      {".table.dat.tmp" + live + "-0", false},
      {".table.dat.tmp" + std::to_string(getpid()) + "-99", false},
      {".other.dat.tmp" + dead + "-0", false},
      {"table.dat.tmp" + dead + "-0", false},
      {".table.dat.tmp" + dead, false},
      {".table.dat.tmp" + dead + "-", false},
      {".table.dat.tmp" + dead + "-1x", false},
      {".table.dat.tmp-" + dead + "-1", false},
  };
  // Names exactly as given, as the layer's case-blind look-up would not.
  auto exists = [](const std::string& Path) {
    struct stat st;
    return lstat(Path.c_str(), &st) == 0;
  };
  ASSERT_EQ(0, symlink(FName.c_str(), (FDir / "link.dat").c_str()));
  // Round 0 has the clean-up done by a save through the link, round 1 by the direct call. The
  // files are made before both rounds; those that survived round 0 are simply opened again.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const int fd = open((FDir / c.Name).c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0) << c.Name;
      close(fd);
    }
    // A folder whose name fits the pattern exactly, process number included, must stay: the
    // clean-up takes files only.
    ASSERT_EQ(0, mkdir((FDir / (".table.dat.tmp" + dead + "-5")).c_str(), 0777));
    if (round == 0) {
      EXPECT_TRUE(SysReplaceFileContents(FDir / "link.dat", "neu"));
      EXPECT_EQ(ReadText(FName), "neu");
    } else {
      // The clean-up must leave the caller's last error as it was, so that it cannot cover up the
      // result of the work it follows. A value other than success is needed to notice a reset.
      SysSetLastError(ERROR_LOCK_VIOLATION);
      SysRemoveLeftoverTempFiles(FName);
      EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
    }
    for (const Case& c : cases) EXPECT_EQ(!c.Removed, exists(FDir / c.Name)) << round << " " << c.Name;
    EXPECT_TRUE(exists(FDir / (".table.dat.tmp" + dead + "-5")));
    // Removed by hand, or mkdir would fail in the second round.
    ASSERT_EQ(0, rmdir((FDir / (".table.dat.tmp" + dead + "-5")).c_str()));
  }
  running.Send("end");
}

TEST_F(FilesTest, ReplaceFileContentsKeepsTheOldFileOnFailure) {
  // The permission bits must carry over to the new contents; a replacement made as a separate file
  // would otherwise get those of a new file.
  ASSERT_EQ(0, chmod(FName.c_str(), 0640));
  EXPECT_TRUE(SysReplaceFileContents(FName, "neu"));
  EXPECT_EQ(ReadText(FName), "neu");
  struct stat st;
  ASSERT_EQ(0, stat(FName.c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  TFileHandle h = Open(FName, A::Read, S::DenyNone);
  EXPECT_FALSE(SysReplaceFileContents(FName, "anders"));
  EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
  SysCloseFile(h);
  ASSERT_TRUE(SysSetFileAttributes(FName, faReadOnly));
  EXPECT_FALSE(SysReplaceFileContents(FName, "anders"));
  EXPECT_EQ(SysGetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SysSetFileAttributes(FName, 0));
  // Read after both refusals, in use and read-only: the earlier "neu" must still be there whole,
  // with nothing of "anders" in it.
  EXPECT_EQ(ReadText(FName), "neu");

  // A new file, and a link whose target gets the content.
  EXPECT_TRUE(SysReplaceFileContents(FDir / "fresh.dat", "eins"));
  ASSERT_EQ(0, symlink((FDir / "fresh.dat").c_str(), (FDir / "link.dat").c_str()));
  EXPECT_TRUE(SysReplaceFileContents(FDir / "link.dat", "zwei"));
  EXPECT_EQ(ReadText(FDir / "fresh.dat"), "zwei");
  // lstat looks at the link itself. Moving the new contents over the link's own name would have
  // turned it into a regular file and left fresh.dat at "eins".
  ASSERT_EQ(0, lstat((FDir / "link.dat").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}
