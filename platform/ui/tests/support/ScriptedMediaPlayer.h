// A media player for tests: while it lives every player made is one that
// plays nothing and writes each call into the shared log ("Open a.wav",
// "Play", "Pause", "Resume", "Stop", "Close").  Files named in Missing
// fail to open as a missing file does.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/MediaPlayer.h"

class TScriptedMediaPlayer {
public:
  TScriptedMediaPlayer();
  ~TScriptedMediaPlayer();
  TScriptedMediaPlayer(const TScriptedMediaPlayer&) = delete;
  TScriptedMediaPlayer& operator=(const TScriptedMediaPlayer&) = delete;

  // The calls since the last Take, which empties the log.
  std::vector<std::string> Take();
  void SetMissing(const std::string& FileName) { FShared->Missing.insert(FileName); }

  struct TShared {
    std::vector<std::string> Log;
    std::set<std::string> Missing;
  };

private:
  // Shared with the players, which may outlive this object.
  std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
  TMediaPlayerFactory FPrevious;
};

// A wave-sound player for tests: while it lives every sound played from
// memory is recorded instead of heard.
class TRecordedWaveSounds {
public:
  TRecordedWaveSounds();
  ~TRecordedWaveSounds();
  TRecordedWaveSounds(const TRecordedWaveSounds&) = delete;
  TRecordedWaveSounds& operator=(const TRecordedWaveSounds&) = delete;

  // The bytes of each sound played, the last one last.
  const std::vector<std::string>& Played() const { return *FPlayed; }

private:
  std::shared_ptr<std::vector<std::string>> FPlayed = std::make_shared<std::vector<std::string>>();
  TWaveSoundPlayer FPrevious;
};
