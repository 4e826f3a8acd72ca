/*
 * Turns flat calls that carry a session number into operations on the session object behind it.
 * Each call hands KdbRouteSessionCall two lambdas, one for a remote session and one for a local
 * one, and gives back the result of the one that ran. The local lambdas turn C arguments into
 * strings and flags and then work on the session, its services or its link model. Settings are
 * meant to come first: the open flags are stored before the engine opens the database, and the
 * private folder before the log level opens a file in it.
 */
#include "access/KdbSessionCalls.h"

#include <limits>
#include <string>

#include "access/KdbRemoteSession.h"
#include "access/KdbCallRouting.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "foundation/OSFileCalls.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

// A connection number is never 0: with 0 the engine refuses shared tables.
constexpr int32_t HighestConnectionNo = std::numeric_limits<int32_t>::max() - 1;
// Each link item's text is cut to this many characters in the joined list.
constexpr size_t MaxLinkTextLength = 255;
// Joining and splitting share this character, so a list read with KdbGetTableLinks has the line
// form KdbSetTableLinks takes.
constexpr char16_t LinkSeparator = u'\r';

// The answer of a remote session to the calls that only adjust local
// settings.
TKdbResult NothingRemote(TKdbRemoteSession&) { return KdbNoError; }

// The joined texts of the link items, item 1 up to the first empty one.
std::u16string TableLinksText(const TKdbAdlModel& Model) {
  // Link items are numbered from 1. Three items of 300, 20 and 20 characters give 255 + 1 + 20 + 1
  // + 20 = 297.
  std::u16string text;
  for (int32_t n = 1; n <= Model.GetLinkItemCount(false); ++n) {
    std::u16string item = Model.GetLinkItemText(n);
    // An empty text ends the list even when the count promises more, so no separator is left
    // without an item after it.
    if (item.empty()) break;
    if (item.size() > MaxLinkTextLength) item.resize(MaxLinkTextLength);
    // The separator goes before each item but the first, which keeps the joined text free of a
    // trailing one.
    if (n > 1) text += LinkSeparator;
    text += item;
  }
  return text;
}

}  // namespace

// The local failure mapping ignores its argument, so whatever the engine reports comes back as the
// one code KdbErrCannotCreateDatabase. The precise reason has to be read with KdbGetLastError.
TKdbResult KdbCreateDatabase(TKdbSessionHandle Session, int16_t Kind, const char* Location, int16_t WithCatalog,
                             int16_t Encryption, const char16_t* Password) {
  return KdbRouteSessionCall(
      Session, false,
      [&](TKdbRemoteSession& Remote) {
        return Remote.CreateDatabase(Session, Kind, Location, WithCatalog, Encryption, Password);
      },
      [&](TKdbLocalSession& Local) {
        return KdbRunMapped(Local, [](TKdbResult) { return KdbErrCannotCreateDatabase; }, [&] {
          // Just the low byte decides about the catalog: 1 makes it, while 0x100 has a zero low
          // byte and does not.
          return Local.CreateDatabase(Kind, KdbText(Location), KdbWideText(Password), Encryption,
                                      (WithCatalog & 0xFF) != 0);
        });
      });
}

TKdbResult KdbOpenDatabase(TKdbSessionHandle Session, const char* Location, const char16_t* UserName,
                           const char16_t* Password, int32_t CacheSize, uint16_t Flags) {
  // Engine results are negated message numbers, hence the minus signs in the comparison. A missing
  // file and a wrong password share one code; a caller that must tell them apart reads the last
  // error.
  const auto failure = [](TKdbResult Result) {
    return Result == -KdbErrorFileNotFound || Result == -KdbErrorInvalidCredentials ? KdbErrNoDatabase
                                                                                    : KdbErrNoSession;
  };
  return KdbRouteSessionCall(
      Session, false,
      [&](TKdbRemoteSession& Remote) {
        return Remote.OpenDatabase(Session, Location, UserName, Password, CacheSize, Flags);
      },
      [&](TKdbLocalSession& Local) {
        return KdbRunMapped(Local, failure, [&] {
          // The settings of an open database stay as they are; the engine
          // refuses the second open.
          if (!Local.IsOpen()) {
            // These must be stored before Local.OpenDatabase below, which takes no arguments and
            // has no other way to learn them. Flags 5, for example, is 1 + 4: read-only and secure
            // flush on, exclusive and no-lock-file off.
            Local.SetLocation(KdbText(Location));
            Local.SetPassword(KdbWideText(Password));
            Local.SetReadOnly((Flags & KdbOpenDbReadOnly) != 0);
            Local.SetExclusive((Flags & KdbOpenDbExclusive) != 0);
            Local.SetSecureFlush((Flags & KdbOpenDbSecureFlush) != 0);
            Local.SetNoLockFileReadOnly((Flags & KdbOpenDbNoLockFileReadOnly) != 0);
            Local.SetCacheSize(CacheSize);
          }
          // Also reached when the database is already open, so that the refusal passes through the
          // failure mapping and comes back as KdbErrNoSession.
          return Local.OpenDatabase();
        });
      });
}

TKdbResult KdbIsSingleFileDatabase(TKdbSessionHandle Session) {
  // A closed local database answers 0 whatever its location names, because IsOpen is tested first.
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.IsSingleFileDatabase(Session); },
      [](TKdbLocalSession& Local) { return Local.IsOpen() && Local.IsSingleFileDatabase() ? 1 : 0; });
}

TKdbResult KdbGetSessionInfo(TKdbSessionHandle Session, int16_t* Info) {
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.GetSessionInfo(Session, Info); },
      [&](TKdbLocalSession& Local) {
        // A null Info is tolerated: nothing is written and the result is still 0. Otherwise the
        // caller must provide two elements.
        if (Info) {
          Info[0] = Local.HasCatalog() ? 1 : 0;
          Info[1] = int16_t(Local.GetEncryptionType());
        }
        return KdbNoError;
      });
}

// An open that failed leaves no session to ask, so its error is kept apart and fetched with the
// special handle KdbFailedOpenSession. That case has to be settled before routing, which would
// refuse the handle.
TKdbResult KdbGetLastError(TKdbSessionHandle Session, int16_t* ErrorNo, char* Buffer, int16_t MaxLen) {
  // Without a failed open this handle names no session either.
  if (const TKdbOpenFailure& failure = KdbLastOpenFailure(); Session == KdbFailedOpenSession && failure.Code != 0) {
    if (ErrorNo) *ErrorNo = int16_t(failure.Code);
    KdbCopyText(Buffer, MaxLen, FormatEngineMessage(failure.Code, failure.Detail));
    return KdbNoError;
  }
  return KdbRouteSessionCall(
      Session, false,
      [&](TKdbRemoteSession& Remote) { return Remote.GetLastError(Session, ErrorNo, Buffer, MaxLen); },
      [&](TKdbLocalSession& Local) {
        const TKdbServices& services = Local.Services();
        // The services keep the error as a negative result, and callers get the positive message
        // number: a stored -183 is reported as 183. A null ErrorNo skips the number but still
        // delivers the text.
        if (ErrorNo) *ErrorNo = int16_t(-services.ErrorCode());
        KdbCopyText(Buffer, MaxLen, services.GetErrorMessage());
        return KdbNoError;
      });
}

TKdbResult KdbGetErrorSource(TKdbSessionHandle Session, char16_t* Buffer, int16_t MaxLen) {
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.GetErrorSource(Session, Buffer, MaxLen); },
      [&](TKdbLocalSession& Local) {
        const TKdbServices& services = Local.Services();
        // The source is kept as ANSI text and widened here. Cutting it to MaxLen does not change
        // the position returned below, which may therefore lie behind the end of the copied part.
        KdbCopyWideText(Buffer, MaxLen, AnsiToWide(services.ErrorSource()));
        return services.ErrorPos();
      });
}

TKdbResult KdbSetSessionConfig(TKdbSessionHandle Session, const TKdbSessionConfig* Config) {
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.SetSessionConfig(Session, Config); },
      [&](TKdbLocalSession& Local) {
        // Checked before the first setter, so a null record leaves the session's configuration as
        // it was.
        if (!Config) return KdbErrInvalidRecord;
        TKdbServices& services = Local.Services();
        services.SetConnectionId(Config->ConnectionNo());
        services.SetConnectionName(Config->ConnectionName());
        services.SetFirstKeptText(Config->FirstKeptText());
        services.SetSecondKeptText(Config->SecondKeptText());
        const std::string folder = Config->PrivateDir();
        // The folder is stored even if creating it fails afterwards; the result stays 0 and the
        // failure surfaces in KdbSetLogLevel.
        services.SetPrivateDir(folder);
        // A folder that cannot be made shows when the log is opened there.
        if (!folder.empty()) ForceDirs(folder);
        return KdbNoError;
      });
}

// For a local session this builds a fresh record of defaults and does not read back what
// KdbSetSessionConfig stored. Two calls therefore usually differ in their connection number.
TKdbResult KdbGetSessionConfig(TKdbSessionHandle Session, TKdbSessionConfig* Config) {
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.GetSessionConfig(Session, Config); },
      [&](TKdbLocalSession&) {
        if (!Config) return KdbErrInvalidRecord;
        *Config = TKdbSessionConfig();
        Config->SetFirstKeptText("AUTO");
        // Random gives 0 up to its argument minus 1, and the added 1 keeps 0 out: the lowest draw
        // gives 1, the highest 2147483645 + 1 = 2147483646.
        Config->SetConnectionNo(1 + TimeSource().Random(HighestConnectionNo));
        Config->SetConnectionName("Undefined");
        return KdbNoError;
      });
}

TKdbResult KdbSetSessionOptions(TKdbSessionHandle Session, uint8_t CaretSort, uint8_t CaseSensitive,
                                int32_t LockTimeout) {
  return KdbRouteSessionCall(
      Session, false,
      [&](TKdbRemoteSession& Remote) {
        return Remote.SetSessionOptions(Session, CaretSort, CaseSensitive, LockTimeout);
      },
      [&](TKdbLocalSession& Local) {
        TKdbServices& services = Local.Services();
        // Any nonzero byte switches an option on, so 2 counts the same as 1.
        services.SetSwapCaretParts(CaretSort != 0);
        services.SetCaseSensitiveNames(CaseSensitive != 0);
        services.SetLockWaitTime(LockTimeout);
        return KdbNoError;
      });
}

TKdbResult KdbSetFileDefaults(TKdbSessionHandle Session, int32_t IndexPageSize, int32_t BlobBlockSize) {
  return KdbRouteSessionCall(
      Session, false,
      [&](TKdbRemoteSession& Remote) { return Remote.SetFileDefaults(Session, IndexPageSize, BlobBlockSize); },
      [&](TKdbLocalSession& Local) {
        Local.Services().SetIndexPageSize(IndexPageSize);
        Local.Services().SetBlobBlockSize(BlobBlockSize);
        return KdbNoError;
      });
}

// The result of the services goes to the caller unmapped, so a log file that cannot be made shows
// its own negated message number.
TKdbResult KdbSetLogLevel(TKdbSessionHandle Session, int16_t Level) {
  return KdbRouteSessionCall(Session, false, NothingRemote,
                             [&](TKdbLocalSession& Local) { return Local.Services().SetLogLevel(Level); });
}

TKdbResult KdbSetPasswordCallback(TKdbSessionHandle Session, TKdbPasswordCallback Callback) {
  return KdbRouteSessionCall(Session, false, NothingRemote, [&](TKdbLocalSession& Local) {
    Local.Services().SetPasswordCallback(Callback);
    return KdbNoError;
  });
}

TKdbResult KdbCloseUnusedTables(TKdbSessionHandle Session) {
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.CloseUnusedTables(Session); },
      [](TKdbLocalSession& Local) {
        Local.CloseUnusedRelations(false, false);
        return KdbNoError;
      });
}

TKdbResult KdbStartTransaction(TKdbSessionHandle Session) {
  return KdbRouteSessionCall(
      Session, false, [](TKdbRemoteSession&) { return KdbErrNotSupported; },
      [](TKdbLocalSession& Local) { return Local.StartTransaction(); });
}

TKdbResult KdbEndTransaction(TKdbSessionHandle Session, uint8_t Commit) {
  // The lambda reduces Commit to a bool: any nonzero value keeps the changes, 0 takes them back.
  return KdbRouteSessionCall(
      Session, false, [](TKdbRemoteSession&) { return KdbErrNotSupported; },
      [&](TKdbLocalSession& Local) { return Local.EndTransaction(Commit != 0); });
}

TKdbResult KdbAddTableLink(TKdbSessionHandle Session, const char* LinkText) {
  // The true asks the routing for an open database; a session that exists but is still closed gets
  // KdbErrInvalidSession.
  return KdbRouteSessionCall(
      Session, true, [&](TKdbRemoteSession& Remote) { return Remote.AddTableLink(Session, LinkText); },
      [&](TKdbLocalSession& Local) { return Local.LinkModel().AddLinkItem(AnsiToWide(KdbText(LinkText)), false); });
}

TKdbResult KdbSetTableLinks(TKdbSessionHandle Session, const char16_t* LinkTexts) {
  return KdbRouteSessionCall(
      Session, true, [](TKdbRemoteSession&) { return KdbErrNotSupported; },
      [&](TKdbLocalSession& Local) {
        TKdbAdlModel& model = Local.LinkModel();
        // The old links go before the new text is looked at, so a refused line does not bring them
        // back. With a good line, a bad one and another good one, the model ends up holding the
        // first alone.
        model.Clear();
        const std::u16string texts = KdbWideText(LinkTexts);
        size_t start = 0;
        while (start < texts.size()) {
          size_t end = texts.find(LinkSeparator, start);
          if (end == std::u16string::npos) end = texts.size();
          const std::u16string line = texts.substr(start, end - start);
          // Empty lines are skipped, not refused, which lets a text end with a separator or
          // contain two in a row.
          if (!line.empty() && model.AddLinkItem(line, false) < 0) return KdbErrBadLink;
          // Steps over the separator. After the last line end is the text's size, so start passes
          // it and the loop stops.
          start = end + 1;
        }
        return KdbNoError;
      });
}

TKdbResult KdbGetTableLinks(TKdbSessionHandle Session, char16_t* Buffer, int32_t MaxLen) {
  return KdbRouteSessionCall(
      Session, true, [&](TKdbRemoteSession& Remote) { return Remote.GetTableLinks(Session, Buffer, MaxLen); },
      [&](TKdbLocalSession& Local) {
        const std::u16string text = TableLinksText(Local.LinkModel());
        KdbCopyWideText(Buffer, MaxLen, text);
        // This is the length before cutting. A result above MaxLen tells the caller that the
        // buffer holds only the beginning.
        return TKdbResult(text.size());
      });
}

TKdbResult KdbSetPrimaryTable(TKdbSessionHandle Session, TKdbRelationHandle Relation) {
  return KdbRouteSessionCall(
      Session, false, [&](TKdbRemoteSession& Remote) { return Remote.SetPrimaryTable(Session, Relation); },
      [&](TKdbLocalSession& Local) {
        // Only a relation open in this very session can lead its links.
        if (KdbRelationHandleKind(Relation) != KdbHandleLocal || KdbRelationSessionNo(Relation) != Session)
          return KdbCursorLinkTableClosed;
        // The model wants the bare table number. Tables of two sessions can share one, which is
        // why the session in the handle is compared first.
        Local.LinkModel().SetPrimaryTable(KdbRelationTableNo(Relation));
        return KdbNoError;
      });
}
