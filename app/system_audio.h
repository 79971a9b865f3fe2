// The audio devices the system itself plays to and records from by default.
//
//   QuerySystemAudioDefaults()   their names as RtAudio's DirectSound back end names devices
//                                (UTF-8): the devices DirectSound gives for its default playback
//                                and capture GUIDs, else the primary driver of that direction.
//                                A name is empty when the system has no such device.
//   AnsiToUtf8(text)             RtAudio's DirectSound names are in the ANSI code page.
//
// Windows only; elsewhere RtAudio's own default flags serve (StandaloneRunner).
#pragma once

#ifdef _WIN32
#include <string>

namespace ifx {

struct SystemAudioDefaults {
  std::string input, output;
};

SystemAudioDefaults QuerySystemAudioDefaults();
std::string AnsiToUtf8(const std::string& text);

} // namespace ifx
#endif
