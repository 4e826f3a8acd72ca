/*
 * Plays media files and in-memory wave sounds through Qt, with a replaceable hook for each.
 * CreateMediaPlayer asks the installed factory first and otherwise builds the Qt player.
 * PlayWaveSound checks the bytes, then hands them to the installed player or to one shared sound
 * object. Both setters return the previous hook so that a caller can put it back.
 */
#include "platform/ui/MediaPlayer.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QUrl>

#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/ui/UiNames.h"

namespace {

class TMediaPlayer : public IMediaPlayer {
public:
  TMediaPlayer() { FPlayer.setAudioOutput(&FAudio); }

  void Open(const std::string& FileName) override {
    // Checked here because setSource returns without waiting for the file or reporting errors. A
    // throw leaves the medium opened before untouched.
    if (!SysFileExists(FileName)) throw EMediaPlayer(Utf8ToWide("Datei nicht gefunden: ") + AnsiToWide(FileName));
    FPlayer.setSource(QUrl::fromLocalFile(NameToQString(FileName)));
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
    // Asked first, because Qt also reports a player without a source as stopped.
    if (!FOpen) return TMediaState::Closed;
    switch (FPlayer.playbackState()) {
      case QMediaPlayer::PlayingState: return TMediaState::Playing;
      case QMediaPlayer::PausedState: return TMediaState::Paused;
      default: return TMediaState::Stopped;
    }
  }

private:
  // Declared before the player so that it is destroyed after it.
  QAudioOutput FAudio;
  QMediaPlayer FPlayer;
  bool FOpen = false;
};

// The one sound played from memory; its buffer lives as long as it plays.
class TMemorySound {
public:
  TMemorySound() { FPlayer.setAudioOutput(&FAudio); }
  void Play(const std::string& Bytes) {
    // The order matters: the player lets go of the buffer before it is closed, and QBuffer ignores
    // setData while open. A new sound therefore cuts off the one still playing.
    FPlayer.stop();
    FPlayer.setSourceDevice(nullptr);
    FBuffer.close();
    // Copies the bytes, so the caller's string may go away while the sound plays.
    FBuffer.setData(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
    FBuffer.open(QIODevice::ReadOnly);
    FPlayer.setSourceDevice(&FBuffer, QUrl(QStringLiteral("sound.wav")));
    FPlayer.play();
  }

private:
  QAudioOutput FAudio;
  QBuffer FBuffer;
  QMediaPlayer FPlayer;
};

TWaveSoundPlayer& WavePlayer() {
  static TWaveSoundPlayer player;
  return player;
}

// The caller ensures that At + Size lies inside Bytes and that Size is at most 4. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended.
uint32_t LittleEndian(const std::string& Bytes, size_t At, size_t Size) {
  uint32_t value = 0;
  for (size_t i = 0; i < Size; ++i) value |= uint32_t(uint8_t(Bytes[At + i])) << (8 * i);
  return value;
}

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
  // The parameter hides the function of the same name, hence the leading colons.
  TMediaPlayerFactory previous = std::move(::Factory());
  ::Factory() = std::move(Factory);
  return previous;
}

bool IsPcmWave(const std::string& Bytes) {
  if (Bytes.size() < 12 || Bytes.compare(0, 4, "RIFF") != 0 || Bytes.compare(8, 4, "WAVE") != 0) return false;
  // The chunks after the header, up to the format chunk.
  size_t at = 12;
  while (at + 8 <= Bytes.size()) {
    const uint32_t size = LittleEndian(Bytes, at + 4, 4);
    // The chunk header takes 8 bytes and the format tag 2, so 10 must be present before the tag is
    // read.
    if (Bytes.compare(at, 4, "fmt ") == 0) return size >= 2 && at + 10 <= Bytes.size() && LittleEndian(Bytes, at + 8, 2) == 1;
    // Compared by subtraction, so a huge size cannot wrap around and pass.
    if (size > Bytes.size() - at - 8) return false;
    // Chunks are padded to even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return false;
}

void PlayWaveSound(const std::string& Bytes) {
  // Other data is dropped silently, before an installed player sees it.
  if (!IsPcmWave(Bytes)) return;
  if (WavePlayer()) {
    WavePlayer()(Bytes);
    return;
  }
  // Built at the first sound that needs it, so an installed player avoids creating the audio
  // output.
  static TMemorySound sound;
  sound.Play(Bytes);
}

TWaveSoundPlayer SetWaveSoundPlayer(TWaveSoundPlayer Player) {
  TWaveSoundPlayer previous = std::move(WavePlayer());
  WavePlayer() = std::move(Player);
  return previous;
}
