#include "app/system_audio.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>

#include "app/win_text.h"

namespace ifx {

namespace {

struct Search {
  const GUID* want; // null when the system gave no default
  std::string found, primary;
};

// The narrow enumeration, as RtAudio makes it, so the names are the same bytes as its own.
BOOL CALLBACK OnDevice(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  Search* s = static_cast<Search*>(context);
  if (!description) return TRUE;
  if (!guid) {
    if (s->primary.empty()) s->primary = description;
  } else if (s->want && IsEqualGUID(*guid, *s->want)) {
    s->found = description;
  }
  return TRUE;
}

std::string DefaultOf(bool input) {
  GUID id;
  const bool have = SUCCEEDED(GetDeviceID(input ? &DSDEVID_DefaultCapture : &DSDEVID_DefaultPlayback, &id));
  Search s{have ? &id : nullptr, {}, {}};
  if (input)
    DirectSoundCaptureEnumerateA(OnDevice, &s);
  else
    DirectSoundEnumerateA(OnDevice, &s);
  return AnsiToUtf8(s.found.empty() ? s.primary : s.found);
}

} // namespace

std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
  return WideToUtf8(w);
}

SystemAudioDefaults QuerySystemAudioDefaults() {
  SystemAudioDefaults d;
  d.input = DefaultOf(true);
  d.output = DefaultOf(false);
  return d;
}

// =============================================================================================
// DirectSoundHold

namespace {

struct Listed {
  std::string name; // UTF-8, as RtAudio gives it (it enumerates wide)
  bool primary;     // no GUID: the primary driver of that direction
  GUID guid;
};

BOOL CALLBACK OnListed(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  if (description)
    static_cast<std::vector<Listed>*>(context)->push_back(
        {WideToUtf8(description), guid == nullptr, guid ? *guid : GUID{}});
  return TRUE;
}

} // namespace

void DirectSoundHold::Add(const std::string& output, const std::string& input) {
  for (const bool capture : {false, true}) {
    const std::string& name = capture ? input : output;
    if (name.empty()) continue;
    // Enumerating makes no device records; creating one of a device in use only adds a reference.
    std::vector<Listed> devices;
    if (capture)
      DirectSoundCaptureEnumerateW(OnListed, &devices);
    else
      DirectSoundEnumerateW(OnListed, &devices);
    const bool known =
        std::any_of(devices.begin(), devices.end(), [&](const Listed& d) { return d.name == name; });
    for (const Listed& d : devices) {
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
