/*
 * Runs TcvFileSystemStream against real files in a temporary directory, with a manual clock and a
 * file system that can refuse locks or raise on request. The tests check result codes and the last
 * error, and also whether the stream still holds its handle, because a later call reopens a
 * dropped one. Competing access comes from a second raw handle, a second stream, another thread or
 * a child process. Locks belong to handles, so a handle that is kept, dropped or closed decides
 * who can lock byte 0 next.
 */
#include "foundation/KdbStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbCrypt.h"
#include "foundation/OSFileSystem.h"
#include "platform/os/Clock.h"
#include "platform/os/SysError.h"
#include "platform/os/Thread.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

constexpr uint8_t kReadWriteDenyNone = 0x42;
// While a handle with this mode is open, another open of the same file fails; OpenAndCreate and
// the destructor test depend on that.
constexpr uint8_t kReadWriteExclusive = 0x12;

// The sum is cut to 8 bits: with Seed 3, byte 36 is 255 and byte 37 is 6 (262 - 256). Different
// seeds differ at every position, so bytes of one file cannot pass for those of another.
std::vector<uint8_t> Pattern(int32_t Size, uint8_t Seed) {
  std::vector<uint8_t> bytes(size_t(Size), 0);
  for (int32_t i = 0; i < Size; ++i) bytes[size_t(i)] = uint8_t(i * 7 + Seed);
  return bytes;
}

// Counts the lock calls, answers every one as refused when told to, and
// raises from every transfer when told to.
class TScriptedFileSystem : public TcvOSFileSystem {
public:
  // Counts before refusing, so refused calls count too, as do those a test makes directly on the
  // file system. The answers differ: -1 is a refusal, 0 means another handle holds the range, 1 is
  // success.
  int32_t Lock(int32_t Handle, bool Write, int64_t From, int64_t To) override {
    ++LockCalls;
    if (RefuseLocks) return -1;
    return TcvOSFileSystem::Lock(Handle, Write, From, To);
  }
  int32_t ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override {
    if (Raise) throw EInOutError("Compound file not open.", 0);
    return TcvOSFileSystem::ReadAt(Handle, Buffer, Position, Count);
  }
  int32_t WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override {
    if (Raise) throw EInOutError("Compound file not open.", 0);
    return TcvOSFileSystem::WriteAt(Handle, Buffer, Position, Count);
  }
  // Qualified with TcvFileSystem, where the other overrides call TcvOSFileSystem, and without a
  // look at Raise.
  int32_t WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override {
    return TcvFileSystem::WriteHeldAt(Handle, Buffer, Position, Count);
  }
  int64_t GetSize(int32_t Handle) override {
    if (Raise) throw EInOutError("Compound file not open.", 0);
    return TcvOSFileSystem::GetSize(Handle);
  }
  bool FlushFile(int32_t Handle) override {
    if (Raise) throw EInOutError("Compound file not open.", 0);
    return TcvOSFileSystem::FlushFile(Handle);
  }

  int LockCalls = 0;
  bool RefuseLocks = false;
  // Affects reads, writes, sizes and flushes only; opening and locking go on working, so a stream
  // can still reopen its file while this is set.
  bool Raise = false;
};

class KdbStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    FFileSystem.SetRootDir(FDir.Path());
    // Pauses between lock tries now advance FClock instead of taking real time, which lets a test
    // run through a thousand of them at once.
    SetTimeSource(&FClock);
  }
  // FClock goes away with the fixture, so the global time source must stop pointing at it.
  void TearDown() override { SetTimeSource(nullptr); }

  // Writes Bytes as the whole content of Name.
  void MakeFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    int32_t h = FFileSystem.CreateFile(Name);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(h, 0);
    ASSERT_EQ(FFileSystem.WriteAt(h, Bytes.data(), 0, int32_t(Bytes.size())), int32_t(Bytes.size()));
    FFileSystem.CloseFile(h);
  }
  std::vector<uint8_t> FileBytes(const std::string& Name) {
    // Opened with sharing, so this also works while a stream holds the file in kReadWriteDenyNone.
    // Raise must be off, or the size and the read would throw.
    int32_t h = FFileSystem.OpenFile(Name, kReadDenyNone);
    std::vector<uint8_t> bytes(size_t(FFileSystem.GetSize(h)));
    FFileSystem.ReadAt(h, bytes.data(), 0, int32_t(bytes.size()));
    FFileSystem.CloseFile(h);
    return bytes;
  }
  // True when another handle can lock byte 0 (and lets it go again).
  bool ByteZeroFree(const std::string& Name) {
    int32_t h = FFileSystem.OpenFile(Name, kReadWriteDenyNone);
    // This call raises LockCalls as well, so a test has to check that counter before it calls
    // here.
    bool free = FFileSystem.Lock(h, true, 0, 1) == 1;
    FFileSystem.CloseFile(h);
    return free;
  }

  // Declared first and so destroyed last: the directory outlives the file system that works in it.
  TTempDir FDir;
  TManualTimeSource FClock;
  TScriptedFileSystem FFileSystem;
};

TEST_F(KdbStreamTest, OpenAndCreate) {
  TcvFileSystemStream stream(FFileSystem);
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(stream.Open("none.net", kReadWriteDenyNone), -1);
  EXPECT_EQ(stream.LastError(), KdbStreamOpenError);
  EXPECT_EQ(stream.CreateFile("none/t.net", kReadWriteDenyNone), -3);
  EXPECT_EQ(stream.LastError(), KdbStreamWriteError);
  EXPECT_FALSE(stream.IsOpen());

  // Creating empties an existing file and then holds it with the caller's sharing.
  MakeFile("t.net", Pattern(100, 1));
  EXPECT_EQ(stream.CreateFile("t.net", kReadWriteExclusive), 0);
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_LT(FFileSystem.OpenFile("t.net", kReadDenyNone), 0);
  EXPECT_EQ(stream.CreateFile("t.net", kReadWriteDenyNone), 0);
  // This open succeeds only because the second CreateFile gave up the exclusive handle of the
  // first.
  int32_t other = FFileSystem.OpenFile("t.net", kReadDenyNone);
  EXPECT_GE(other, 0);
  FFileSystem.CloseFile(other);

  // A name beyond a short string is refused, not cut to another name.
  const std::string longName(256, 'n');
  EXPECT_EQ(stream.Open(longName, kReadWriteDenyNone), -1);
  EXPECT_EQ(stream.CreateFile(longName, kReadWriteDenyNone), -3);
  // If the 256 characters had been cut to 255, CreateFile would have made this file.
  EXPECT_FALSE(FFileSystem.FileExists(longName.substr(0, 255)));

  EXPECT_EQ(stream.Open("t.net", kReadWriteDenyNone), 0);
  EXPECT_EQ(stream.FileName(), "t.net");
  EXPECT_EQ(stream.Mode(), kReadWriteDenyNone);
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_FALSE(stream.IsOpen());
  // Closing a closed stream counts as success.
  EXPECT_EQ(stream.Close(), 0);
}

TEST_F(KdbStreamTest, AFailedReadOrWriteDropsTheHandleAndTheNextCallReopens) {
  MakeFile("t.tra", Pattern(10, 0));
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.tra", kReadWriteDenyNone), 0);
  uint8_t buffer[20];
  // The file has 10 bytes, so 20 cannot be filled; a short read is an error, not a partial
  // success.
  EXPECT_EQ(stream.Read(20, buffer, 0, false), -2);
  EXPECT_EQ(stream.LastError(), KdbStreamReadError);
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(stream.Read(10, buffer, 0, false), 0);
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_EQ(buffer[9], Pattern(10, 0)[9]);

  // A stale lock violation in the last error does not make a short read one.
  FFileSystem.SetLastError(ERROR_LOCK_VIOLATION);
  // Position 10 is the end of the file, so not one byte can be read. The result must be -2 and not
  // -9, although the last error names a lock.
  EXPECT_EQ(stream.Read(1, buffer, 10, false), -2);
  EXPECT_FALSE(stream.IsOpen());

  // Arguments out of range fail without touching the file.
  EXPECT_EQ(stream.GetSize(), 10);
  EXPECT_EQ(stream.Read(-1, buffer, 0, false), -2);
  EXPECT_EQ(stream.Read(1, buffer, -1, false), -2);
  EXPECT_EQ(stream.Write(-1, buffer, 0, false), -3);
  EXPECT_EQ(stream.Write(1, buffer, -1, false), -3);
  EXPECT_EQ(stream.Truncate(-1), -3);
  EXPECT_TRUE(stream.IsOpen());

  // A stream opened for reading cannot write; the next call reopens.
  TcvFileSystemStream reader(FFileSystem);
  ASSERT_EQ(reader.Open("t.tra", kReadDenyNone), 0);
  EXPECT_EQ(reader.WritePlain(1, buffer, 0), -3);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.Read(1, buffer, 0, false), 0);
  EXPECT_EQ(reader.Truncate(5), -3);  // the file system raised
  EXPECT_EQ(reader.GetSize(), 10);
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(stream.Open("gone.tra", kReadWriteDenyNone), -1);
  // GetSize tries to reopen the missing file and reports the open error, -1; a failure of the size
  // query itself gives -2.
  EXPECT_EQ(stream.GetSize(), -1);
}

TEST_F(KdbStreamTest, LockedBytesGiveLockViolationAndKeepTheHandle) {
  MakeFile("t.net", Pattern(64, 0));
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.net", kReadWriteDenyNone), 0);
  int32_t other = FFileSystem.OpenFile("t.net", kReadWriteDenyNone);
  // The file system takes a start and an end, the end excluded: bytes 8 to 11 are locked, 12 is
  // free.
  ASSERT_EQ(FFileSystem.Lock(other, true, 8, 12), 1);

  uint8_t buffer[8];
  // Bytes 4 to 11 overlap the lock. The handle is kept here because the file is sound and the same
  // call can succeed later.
  EXPECT_EQ(stream.Read(8, buffer, 4, false), -9);
  EXPECT_EQ(stream.LastError(), KdbStreamLockViolation);
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.WritePlain(1, buffer, 11), -9);
  EXPECT_TRUE(stream.IsOpen());
  // Bytes 0 to 7 end just before the locked range.
  EXPECT_EQ(stream.Read(8, buffer, 0, false), 0);

  EXPECT_TRUE(stream.IsLocked(11, 1));
  EXPECT_TRUE(stream.IsLocked(0, 5000));  // probes the first 1000 bytes
  EXPECT_FALSE(stream.IsLocked(12, 4));
  // An empty range or a negative start answers false, even though byte 8 is locked at this point.
  EXPECT_FALSE(stream.IsLocked(8, 0));
  EXPECT_FALSE(stream.IsLocked(-1, 4));
  FFileSystem.Unlock(other, true, 8, 12);
  EXPECT_FALSE(stream.IsLocked(8, 4));
  FFileSystem.CloseFile(other);
}

TEST_F(KdbStreamTest, RangeLocks) {
  MakeFile("t.net", Pattern(64, 0));
  TcvFileSystemStream a(FFileSystem), b(FFileSystem);
  ASSERT_EQ(a.Open("t.net", kReadWriteDenyNone), 0);
  ASSERT_EQ(b.Open("t.net", kReadWriteDenyNone), 0);
  // LockRange takes a start and a length, so this holds bytes 0 to 3: byte 3 collides below, byte
  // 4 does not.
  EXPECT_TRUE(a.LockRange(false, 0, 4));
  EXPECT_FALSE(b.LockRange(false, 3, 1));
  EXPECT_TRUE(b.LockRange(false, 4, 1));
  EXPECT_TRUE(b.IsLocked(3, 1));
  EXPECT_EQ(a.UnlockRange(false, 0, 4), 1);
  EXPECT_FALSE(b.IsLocked(3, 1));
  // The range was released above, so there is nothing left to unlock and the answer is 0.
  EXPECT_EQ(a.UnlockRange(false, 0, 4), 0);
  // Zero and negative lengths cover no byte, and 8 + INT64_MAX would overflow the end of the
  // range.
  for (int64_t length : {int64_t(0), int64_t(-4), INT64_MAX})
    EXPECT_FALSE(a.LockRange(true, 8, length)) << length;
  EXPECT_FALSE(a.LockRange(true, -8, 4));
  a.Close();
  EXPECT_FALSE(a.LockRange(true, 8, 4));  // ranges need an open stream
  b.Close();
}

TEST_F(KdbStreamTest, EncryptingWritesUseTheirOwnBuffer) {
  TKdbBlowfishEncryption cipher(u"geheim");
  const int32_t size = 100000;  // beyond 65,535 bytes
  const std::vector<uint8_t> plain = Pattern(size, 3);
  std::vector<uint8_t> expected = plain;
  cipher.Encrypt(expected.data(), size);
  // Without this check a cipher that changes nothing would pass every comparison below.
  ASSERT_NE(expected, plain);

  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.CreateFile("t.tra", kReadWriteDenyNone), 0);
  std::vector<uint8_t> buffer = plain;
  EXPECT_EQ(stream.Write(size, buffer.data(), 0, true), 0);  // no encryption set: as it is
  EXPECT_EQ(FileBytes("t.tra"), plain);

  stream.SetEncryption(&cipher);
  EXPECT_EQ(stream.Write(size, buffer.data(), 0, true), 0);
  EXPECT_EQ(buffer, plain);  // the caller's bytes stay
  EXPECT_EQ(FileBytes("t.tra"), expected);
  std::vector<uint8_t> back(size_t(size), 0);
  EXPECT_EQ(stream.Read(size, back.data(), 0, true), 0);
  EXPECT_EQ(back, plain);
  // Reading without decryption returns the stored bytes, which proves that the previous read
  // decrypted them.
  EXPECT_EQ(stream.Read(size, back.data(), 0, false), 0);
  EXPECT_EQ(back, expected);
  // WritePlain ignores the encryption that is still set on the stream.
  EXPECT_EQ(stream.WritePlain(size, plain.data(), 0), 0);
  EXPECT_EQ(FileBytes("t.tra"), plain);
  stream.Close();
}

// Writes its own pattern encrypted, again and again, through its own stream.
class TEncryptingWriter : public TThread {
public:
  TEncryptingWriter(TcvFileSystem& FileSystem, TKdbEncryption& Cipher, std::string Name, uint8_t Seed)
      : FStream(FileSystem), FName(std::move(Name)), FPlain(Pattern(70000, Seed)) {
    FStream.SetEncryption(&Cipher);
  }
  // The thread uses the members, so it has to end before they are destroyed. Execute does not look
  // at the terminate request, so the wait lasts until its writes are done.
  ~TEncryptingWriter() override {
    Terminate();
    WaitFor();
  }
  // Written by the thread without a lock; read it only after WaitFor.
  int Failures = 0;
  const std::vector<uint8_t>& Plain() const { return FPlain; }

protected:
  // Each write starts at position 0, so the file ends up with one copy of the 70000 bytes however
  // often it is written.
  void Execute() override {
    if (FStream.CreateFile(FName, kReadWriteDenyNone) != 0) ++Failures;
    for (int i = 0; i < 30; ++i)
      if (FStream.Write(int32_t(FPlain.size()), FPlain.data(), 0, true) != 0) ++Failures;
    FStream.Close();
  }

private:
  TcvFileSystemStream FStream;
  std::string FName;
  std::vector<uint8_t> FPlain;
};

// Both writers share one cipher and one file system but have their own streams. If encrypted bytes
// passed through a shared buffer, one pattern could end up in the other's file.
TEST_F(KdbStreamTest, TwoThreadsEncryptOnOneFileSystem) {
  TKdbRijndaelEncryption cipher(u"geheim");
  auto a = std::make_unique<TEncryptingWriter>(FFileSystem, cipher, "a.tra", 1);
  auto b = std::make_unique<TEncryptingWriter>(FFileSystem, cipher, "b.tra", 2);
  a->Start();
  b->Start();
  a->WaitFor();
  b->WaitFor();
  for (auto* writer : {a.get(), b.get()}) {
    EXPECT_EQ(writer->Failures, 0);
    std::vector<uint8_t> expected = writer->Plain();
    cipher.Encrypt(expected.data(), int32_t(expected.size()));
    EXPECT_EQ(FileBytes(writer == a.get() ? "a.tra" : "b.tra"), expected);
  }
}

TEST_F(KdbStreamTest, NestedLocksTakeByteZeroOnce) {
  MakeFile("t.net", Pattern(26, 0));
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.net", kReadWriteDenyNone), 0);
  EXPECT_EQ(stream.Lock(), 1);
  EXPECT_EQ(stream.Lock(), 1);
  // Only the outermost Lock reaches the file system; the inner one just raises the depth from 1 to
  // 2.
  EXPECT_EQ(FFileSystem.LockCalls, 1);
  EXPECT_EQ(stream.LockDepth(), 2);
  EXPECT_FALSE(ByteZeroFree("t.net"));
  stream.Unlock();
  EXPECT_FALSE(ByteZeroFree("t.net"));
  stream.Unlock();
  EXPECT_TRUE(ByteZeroFree("t.net"));

  // An Unlock too many leaves the depth at 0: the next Lock is released again.
  stream.Unlock();
  EXPECT_EQ(stream.LockDepth(), 0);
  EXPECT_EQ(stream.Lock(), 1);
  stream.Unlock();
  EXPECT_TRUE(ByteZeroFree("t.net"));

  // A closed stream reopens for the lock; closing gives the lock up.
  stream.Close();
  EXPECT_EQ(stream.Lock(), 1);
  EXPECT_TRUE(stream.IsOpen());
  // Closes at depth 1: the byte is freed without an Unlock, and the late Unlock below must not
  // take the depth under 0.
  stream.Close();
  EXPECT_TRUE(ByteZeroFree("t.net"));
  stream.Unlock();
  EXPECT_EQ(stream.LockDepth(), 0);
}

TEST_F(KdbStreamTest, ContendedLockGivesUpAfterItsTries) {
  MakeFile("t.net", Pattern(26, 0));
  int32_t other = FFileSystem.OpenFile("t.net", kReadWriteDenyNone);
  ASSERT_EQ(FFileSystem.Lock(other, true, 0, 1), 1);
  // Locking through the other handle was counted too, so the count starts afresh here.
  FFileSystem.LockCalls = 0;

  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.net", kReadDenyNone), 0);
  EXPECT_EQ(stream.Lock(), -9);
  EXPECT_EQ(stream.LastError(), KdbStreamLockViolation);
  // One first try and 1000 repeats, with a pause before each repeat. Every pause lasts from 100 to
  // 199, which gives the two bounds below.
  EXPECT_EQ(FFileSystem.LockCalls, 1001);
  EXPECT_GE(FClock.Slept(), 1000 * 100);
  EXPECT_LE(FClock.Slept(), 1000 * 199);
  EXPECT_EQ(stream.LockDepth(), 1);  // still to be matched by Unlock

  // A second Lock before that Unlock tries again instead of claiming the lock.
  FFileSystem.Unlock(other, true, 0, 1);
  // The failed Lock left the depth at 1 and this one makes it 2, so byte 0 stays locked after the
  // first Unlock and is free after the second.
  EXPECT_EQ(stream.Lock(), 1);
  EXPECT_EQ(FFileSystem.Lock(other, true, 0, 1), 0);
  stream.Unlock();
  EXPECT_EQ(FFileSystem.Lock(other, true, 0, 1), 0);
  stream.Unlock();
  EXPECT_EQ(FFileSystem.Lock(other, true, 0, 1), 1);
  FFileSystem.CloseFile(other);
  stream.Close();
}

TEST_F(KdbStreamTest, RefusedAndImpossibleLocks) {
  MakeFile("t.net", Pattern(26, 0));
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.net", kReadWriteDenyNone), 0);
  FFileSystem.RefuseLocks = true;
  EXPECT_EQ(stream.Lock(), -6);
  EXPECT_EQ(stream.LastError(), KdbStreamLockRefused);
  // A refusal is final, unlike contention: one try and no pause, as the clock confirms at the end.
  EXPECT_EQ(FFileSystem.LockCalls, 1);
  stream.Unlock();
  stream.Close();
  FFileSystem.DeleteFile("t.net");
  EXPECT_EQ(stream.Lock(), -1);  // cannot even be opened
  EXPECT_EQ(stream.LastError(), KdbStreamOpenError);
  EXPECT_EQ(FClock.Slept(), 0);
  stream.Unlock();
}

TEST_F(KdbStreamTest, AFailedReadKeepsAHandleThatHoldsLocks) {
  MakeFile("t.net", Pattern(26, 0));
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.net", kReadWriteDenyNone), 0);
  uint8_t buffer[8];

  // Dropping the handle would give up its locks, so a failed read must keep it as long as a range
  // or the whole-file lock is held.
  ASSERT_TRUE(stream.LockRange(true, 0, 4));
  // Only 2 of the 8 bytes exist from position 24 on in a file of 26.
  EXPECT_EQ(stream.Read(8, buffer, 24, false), -2);
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_FALSE(ByteZeroFree("t.net"));
  stream.UnlockRange(true, 0, 4);

  ASSERT_EQ(stream.Lock(), 1);
  EXPECT_EQ(stream.Read(8, buffer, 24, false), -2);
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_FALSE(ByteZeroFree("t.net"));
  stream.Unlock();

  // The same read with no lock left drops the handle again.
  EXPECT_EQ(stream.Read(8, buffer, 24, false), -2);
  EXPECT_FALSE(stream.IsOpen());
}

TEST_F(KdbStreamTest, TruncateDeleteAndSize) {
  MakeFile("t.mov", Pattern(40, 0));
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.mov", kReadWriteDenyNone), 0);
  EXPECT_EQ(stream.Truncate(16), 0);
  EXPECT_EQ(stream.Truncate(64), 0);  // the OS file system only shrinks
  EXPECT_EQ(stream.GetSize(), 16);
  EXPECT_EQ(stream.Delete(), -3);  // still open here
  EXPECT_EQ(stream.LastError(), KdbStreamWriteError);
  stream.Close();
  // Close keeps the name, so the stream can still delete its file; a second Delete finds nothing
  // and fails.
  EXPECT_EQ(stream.Delete(), 0);
  EXPECT_FALSE(FFileSystem.FileExists("t.mov"));
  EXPECT_EQ(stream.Delete(), -3);
}

TEST_F(KdbStreamTest, AFileSystemThatRaisesGivesErrors) {
  MakeFile("t.tra", Pattern(40, 0));
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.tra", kReadWriteDenyNone), 0);
  FFileSystem.Raise = true;
  // If the error path consulted this stale code after an exception, the calls below would report
  // -9 instead of their own errors.
  FFileSystem.SetLastError(ERROR_LOCK_VIOLATION);
  uint8_t buffer[4] = {};
  EXPECT_EQ(stream.Read(4, buffer, 0, false), -2);
  EXPECT_EQ(stream.Write(4, buffer, 0, false), -3);
  EXPECT_EQ(stream.GetSize(), -2);
  EXPECT_EQ(stream.Flush(), -3);
  FFileSystem.Raise = false;
  EXPECT_EQ(stream.Flush(), 0);
  EXPECT_EQ(stream.GetSize(), 40);
  stream.Close();
}

TEST_F(KdbStreamTest, DestroyingTheStreamReleasesItsFile) {
  MakeFile("t.net", Pattern(26, 0));
  {
    TcvFileSystemStream stream(FFileSystem);
    ASSERT_EQ(stream.Open("t.net", kReadWriteExclusive), 0);
    ASSERT_EQ(stream.Lock(), 1);
  }
  // The stream was exclusive and locked, so opening and locking here both need its handle to be
  // closed.
  EXPECT_TRUE(ByteZeroFree("t.net"));
}

TEST_F(KdbStreamTest, WholeFileLockBetweenProcesses) {
  MakeFile("t.net", Pattern(26, 0));
  const std::string root = FDir.Path();
  // Must come before the child starts, so that the child does not take over the manual clock.
  SetTimeSource(nullptr);  // the child sleeps on the real clock, and never needs to
  // The two sides move in step through messages: locked, unlock, unlocked, end. The child only
  // waits for a message and does not look at its text.
  TChildProcess child([&](TChildProcess& self) {
    TcvOSFileSystem fs;
    fs.SetRootDir(root);
    TcvFileSystemStream stream(fs);
    self.Send(stream.Open("t.net", kReadWriteDenyNone) == 0 && stream.Lock() == 1 ? "locked" : "failed");
    self.Receive();
    stream.Unlock();
    self.Send("unlocked");
    self.Receive();
    stream.Close();
    return 0;
  });
  SetTimeSource(&FClock);
  ASSERT_EQ(child.Receive(), "locked");
  TcvFileSystemStream stream(FFileSystem);
  ASSERT_EQ(stream.Open("t.net", kReadWriteDenyNone), 0);
  EXPECT_EQ(stream.Lock(), -9);
  // The failed Lock counted as well; without this call the depth would never return to 0.
  stream.Unlock();
  child.Send("unlock");
  ASSERT_EQ(child.Receive(), "unlocked");
  // The child has unlocked but still has the file open, so it is the unlock and not a close that
  // freed the byte.
  EXPECT_EQ(stream.Lock(), 1);
  child.Send("end");
  EXPECT_EQ(child.Wait(), 0);
  stream.Unlock();
  stream.Close();
}

}  // namespace
