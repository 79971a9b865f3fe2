/*
 * Lists DirectSound devices of one direction, names the system's default devices and holds extra
 * references on named devices. QuerySystemAudioDefaults runs DefaultOf for each direction, which
 * matches DirectSound's default-device GUID against the ListDirectSoundDevices list that OnListed
 * fills. DirectSoundHold::Add creates one DirectSound object per matching device and keeps it
 * until Clear releases it. Off Windows the hold does nothing.
 */
#include "app/system_audio.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>

#include "app/win_text.h"

namespace ifx {

namespace {

// Entries without a description are skipped; a null GUID marks the primary driver, which is stored
// with a zeroed GUID. Returning TRUE keeps the enumeration going.
BOOL CALLBACK OnListed(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  if (description)
    static_cast<std::vector<DirectSoundDevice>*>(context)->push_back(
        {WideToUtf8(description), guid == nullptr, guid ? *guid : GUID{}});
  return TRUE;
}

std::string DefaultOf(bool input) {
  GUID id;
  // When GetDeviceID fails, no device can match by GUID, so the first primary driver is returned,
  // or an empty name when there is none.
  const bool have = SUCCEEDED(GetDeviceID(input ? &DSDEVID_DefaultCapture : &DSDEVID_DefaultPlayback, &id));
  std::string primary;
  for (const DirectSoundDevice& d : ListDirectSoundDevices(input)) {
    // The primary driver is only a fallback: a GUID match wins even when it is listed later.
    if (d.primary) {
      if (primary.empty()) primary = d.name;
    } else if (have && IsEqualGUID(d.guid, id)) {
      return d.name;
    }
  }
  return primary;
}

} // namespace

std::vector<DirectSoundDevice> ListDirectSoundDevices(bool capture) {
  // Enumerating makes no device records.
  std::vector<DirectSoundDevice> devices;
  if (capture)
    DirectSoundCaptureEnumerateW(OnListed, &devices);
  else
    DirectSoundEnumerateW(OnListed, &devices);
  return devices;
}

SystemAudioDefaults QuerySystemAudioDefaults() {
  SystemAudioDefaults d;
  d.input = DefaultOf(true);
  d.output = DefaultOf(false);
  return d;
}

// =============================================================================================
// DirectSoundHold

void DirectSoundHold::Add(const std::string& output, const std::string& input) {
  for (const bool capture : {false, true}) {
    const std::string& name = capture ? input : output;
    if (name.empty()) continue;
    // Creating an object of a device in use only adds a reference to its record.
    const std::vector<DirectSoundDevice> devices = ListDirectSoundDevices(capture);
    // When no device has the name, known is false and every device of that direction is held.
    const bool known = std::any_of(devices.begin(), devices.end(),
                                   [&](const DirectSoundDevice& d) { return d.name == name; });
    for (const DirectSoundDevice& d : devices) {
      if (known && d.name != name) continue;
      const GUID* guid = d.primary ? nullptr : &d.guid;
      if (capture) {
        IDirectSoundCapture* object = nullptr;
        if (SUCCEEDED(DirectSoundCaptureCreate(guid, &object, nullptr)) && object) mObjects.push_back(object);
      } else {
        IDirectSound* object = nullptr;
        if (SUCCEEDED(DirectSoundCreate(guid, &object, nullptr)) && object) mObjects.push_back(object);
      }
    }
  }
}

void DirectSoundHold::Clear() {
  // Each object is released once, and the list is emptied, so the destructor's call to Clear
  // releases nothing a second time.
  for (void* object : mObjects)
    static_cast<IUnknown*>(object)->Release();
  mObjects.clear();
}

} // namespace ifx

#else

namespace ifx {

void DirectSoundHold::Add(const std::string&, const std::string&) {}
void DirectSoundHold::Clear() {}

} // namespace ifx
#endif
