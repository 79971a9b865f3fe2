// The audio devices the system itself plays to and records from by default, and a hold on
// DirectSound devices.
//
//   QuerySystemAudioDefaults()   their names as RtAudio's DirectSound back end names devices
//                                (UTF-8): the devices DirectSound gives for its default playback
//                                and capture GUIDs, else the primary driver of that direction.
//                                A name is empty when the system has no such device.
//   ListDirectSoundDevices(capture)
//                                the devices of one direction as RtAudio lists them: named by
//                                their wide description in UTF-8 (RtAudio is built for Unicode),
//                                the primary driver without a GUID.
//   DirectSoundHold              one more reference on the DirectSound devices named, kept until
//                                Clear() or destruction (see below).
//
// Windows only but for DirectSoundHold, which holds nothing elsewhere; there RtAudio's own
// default flags serve (StandaloneRunner).
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include <guiddef.h>
#endif

namespace ifx {

#ifdef _WIN32
struct SystemAudioDefaults {
  std::string input, output;
};

SystemAudioDefaults QuerySystemAudioDefaults();

struct DirectSoundDevice {
  std::string name;
  bool primary; // no GUID: the primary driver of that direction
  GUID guid;
};

std::vector<DirectSoundDevice> ListDirectSoundDevices(bool capture);
#endif

// Wine 8's dsound keeps one record per device, shared by every IDirectSound of the process, and
// frees it outside its list lock once the last reference goes: a DirectSoundCreate on another
// thread at that moment takes a reference on the dying record (double free, use after free).
// While this holds a device, no release elsewhere is its last. Add, Clear and destroy it on one
// thread, never while another thread may be creating DirectSound objects of a device it
// releases for the last time.
class DirectSoundHold {
public:
  DirectSoundHold() = default;
  ~DirectSoundHold() { Clear(); }
  DirectSoundHold(const DirectSoundHold&) = delete;
  DirectSoundHold& operator=(const DirectSoundHold&) = delete;

  // One more reference on the playback device and on the capture device with these names, as
  // RtAudio's DirectSound back end gives them (UTF-8). An empty name holds nothing; a name no
  // device has holds every device of that direction.
  void Add(const std::string& output, const std::string& input);
  void Clear();
  bool Empty() const { return mObjects.empty(); }

private:
  std::vector<void*> mObjects; // IDirectSound and IDirectSoundCapture
};

} // namespace ifx
