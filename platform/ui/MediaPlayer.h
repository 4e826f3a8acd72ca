// The media player of the language's PlayMedia, PauseMedia and StopMedia:
// one medium at a time, opened from a file, played, paused, stopped and
// closed.  Tests install a factory of their own player.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/classlib/SysUtils.h"

KDB_DECLARE_EXCEPTION(EMediaPlayer, Exception);

enum class TMediaState { Closed, Stopped, Playing, Paused };

class IMediaPlayer {
public:
  virtual ~IMediaPlayer() = default;
  // Opens the file (a name as the system writes it); EMediaPlayer when it
  // does not exist.
  virtual void Open(const std::string& FileName) = 0;
  // EMediaPlayer without an open medium.
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  virtual void Close() = 0;
  virtual TMediaState State() const = 0;
};

// A player over Qt Multimedia, or what the installed factory makes.
std::unique_ptr<IMediaPlayer> CreateMediaPlayer();
// Installs Factory (empty restores Qt's); returns the one it replaces.
using TMediaPlayerFactory = std::function<std::unique_ptr<IMediaPlayer>()>;
TMediaPlayerFactory SetMediaPlayerFactory(TMediaPlayerFactory Factory);

// Wave sounds held in memory (a sound blob): the bytes of a whole wave
// file, played without waiting.
//
// Whether Bytes is a RIFF wave file of PCM samples (format tag 1).
bool IsPcmWave(const std::string& Bytes);
// Plays Bytes through the installed sound player when it is a PCM wave
// file; other bytes play nothing.  The default player is Qt Multimedia's;
// a new sound ends the one playing.
void PlayWaveSound(const std::string& Bytes);
// Installs Player (empty restores Qt's); returns the one it replaces.
using TWaveSoundPlayer = std::function<void(const std::string& Bytes)>;
TWaveSoundPlayer SetWaveSoundPlayer(TWaveSoundPlayer Player);
