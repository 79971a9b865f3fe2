#include "app/system_audio.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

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

} // namespace ifx
#endif
