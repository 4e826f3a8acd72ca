/*
 * Replaces real playback with state changes and log entries. The factory gives each player the
 * same shared block, so the calls of several players stand in one log in the order they came. A
 * call is logged before it is checked, so one that throws is in the log too.
 */
#include "platform/ui/tests/support/ScriptedMediaPlayer.h"

#include "platform/classlib/CodePages.h"

namespace {

class TLoggedPlayer : public IMediaPlayer {
public:
  explicit TLoggedPlayer(std::shared_ptr<TScriptedMediaPlayer::TShared> Shared) : FShared(std::move(Shared)) {}

  void Open(const std::string& FileName) override {
    FShared->Log.push_back("Open " + FileName);
    // The throw comes before FState changes, so a player that was playing still reports Playing
    // after a failed Open.
    if (FShared->Missing.count(FileName)) throw EMediaPlayer(u"Datei nicht gefunden: " + AnsiToWide(FileName));
    FState = TMediaState::Stopped;
  }
  void Play() override {
    FShared->Log.push_back("Play");
    if (FState == TMediaState::Closed) throw EMediaPlayer(u"Kein Medium");
    FState = TMediaState::Playing;
  }
  void Pause() override {
    FShared->Log.push_back("Pause");
    // Pause counts only while playing and Resume only while paused: Open, Pause, Resume ends in
    // Stopped.
    if (FState == TMediaState::Playing) FState = TMediaState::Paused;
  }
  void Resume() override {
    FShared->Log.push_back("Resume");
    if (FState == TMediaState::Paused) FState = TMediaState::Playing;
  }
  void Stop() override {
    FShared->Log.push_back("Stop");
    if (FState != TMediaState::Closed) FState = TMediaState::Stopped;
  }
  void Close() override {
    FShared->Log.push_back("Close");
    FState = TMediaState::Closed;
  }
  TMediaState State() const override { return FState; }

private:
  std::shared_ptr<TScriptedMediaPlayer::TShared> FShared;
  TMediaState FState = TMediaState::Closed;
};

}  // namespace

// FShared is declared before FPrevious and so exists when the lambda copies it; the other order
// would capture a pointer not yet made.
TScriptedMediaPlayer::TScriptedMediaPlayer()
    : FPrevious(SetMediaPlayerFactory([shared = FShared] { return std::make_unique<TLoggedPlayer>(shared); })) {}

TScriptedMediaPlayer::~TScriptedMediaPlayer() { SetMediaPlayerFactory(std::move(FPrevious)); }

std::vector<std::string> TScriptedMediaPlayer::Take() {
  std::vector<std::string> log;
  log.swap(FShared->Log);
  return log;
}

TRecordedWaveSounds::TRecordedWaveSounds()
    : FPrevious(SetWaveSoundPlayer([Played = FPlayed](const std::string& Bytes) { Played->push_back(Bytes); })) {}

TRecordedWaveSounds::~TRecordedWaveSounds() { SetWaveSoundPlayer(std::move(FPrevious)); }
