#include "platform/ui/MediaPlayer.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"

namespace {

class TMediaPlayer : public IMediaPlayer {
public:
  TMediaPlayer() { FPlayer.setAudioOutput(&FAudio); }

  void Open(const std::string& FileName) override {
    if (!SysFileExists(FileName)) throw EMediaPlayer(Utf8ToWide("Datei nicht gefunden: ") + AnsiToWide(FileName));
    FPlayer.setSource(QUrl::fromLocalFile(QFile::decodeName(FileName.c_str())));
    FOpen = true;
  }
  void Play() override {
    if (!FOpen) throw EMediaPlayer(u"Kein Medium geöffnet");
    FPlayer.play();
  }
  void Pause() override {
    if (FOpen) FPlayer.pause();
  }
  void Resume() override {
    if (FOpen) FPlayer.play();
  }
  void Stop() override { FPlayer.stop(); }
  void Close() override {
    FPlayer.stop();
    FPlayer.setSource(QUrl());
    FOpen = false;
  }
  TMediaState State() const override {
    if (!FOpen) return TMediaState::Closed;
    switch (FPlayer.playbackState()) {
      case QMediaPlayer::PlayingState: return TMediaState::Playing;
      case QMediaPlayer::PausedState: return TMediaState::Paused;
      default: return TMediaState::Stopped;
    }
  }

private:
  QAudioOutput FAudio;
  QMediaPlayer FPlayer;
  bool FOpen = false;
};

TMediaPlayerFactory& Factory() {
  static TMediaPlayerFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<IMediaPlayer> CreateMediaPlayer() {
  if (Factory()) return Factory()();
  return std::make_unique<TMediaPlayer>();
}

TMediaPlayerFactory SetMediaPlayerFactory(TMediaPlayerFactory Factory) {
  TMediaPlayerFactory previous = std::move(::Factory());
  ::Factory() = std::move(Factory);
  return previous;
}
