#include "app/capture_rates.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "app/win_text.h"
#endif

namespace ifx {

CaptureRates::CaptureRates(Probe probe) : mProbe(std::move(probe)) {
#ifdef _WIN32
  if (!mProbe) mProbe = OpenableCaptureRates;
#endif
}

bool CaptureRates::Filter(const std::string& name, const std::vector<unsigned int>& rates,
                          std::vector<unsigned int>& out) {
  if (!mProbe) return false;
  std::map<unsigned int, bool>& known = mKnown[name];
  std::vector<unsigned int> ask;
  for (unsigned int r : rates)
    if (!known.count(r) && std::find(ask.begin(), ask.end(), r) == ask.end()) ask.push_back(r);
  if (!ask.empty()) {
    const std::vector<unsigned int> opened = mProbe(name, ask);
    // A device that opens at nothing may only be busy now: asked again next time.
    if (!opened.empty())
      for (unsigned int r : ask)
        known[r] = std::find(opened.begin(), opened.end(), r) != opened.end();
  }
  std::vector<unsigned int> result;
  for (unsigned int r : rates) {
    const auto it = known.find(r);
    if (it != known.end() && it->second) result.push_back(r);
  }
  if (known.empty()) mKnown.erase(name);
  if (result.empty()) return false;
  out = std::move(result);
  return true;
}

#ifdef _WIN32

namespace {

struct CaptureSearch {
  std::string name;
  bool found = false;
  bool hasGuid = false; // the primary capture driver has none
  GUID guid{};
  void Take(const GUID* g) {
    found = true;
    hasGuid = g != nullptr;
    if (g) guid = *g;
  }
};

// RtAudio names devices by their wide description in UTF-8 (built with UNICODE), or by the
// narrow one otherwise: either may be the name.
BOOL CALLBACK OnCaptureDeviceW(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  CaptureSearch* s = static_cast<CaptureSearch*>(context);
  if (!s->found && description && WideToUtf8(description) == s->name) s->Take(guid);
  return TRUE;
}

BOOL CALLBACK OnCaptureDeviceA(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  CaptureSearch* s = static_cast<CaptureSearch*>(context);
  if (!s->found && description && s->name == description) s->Take(guid);
  return TRUE;
}

} // namespace

std::vector<unsigned int> OpenableCaptureRates(const std::string& name,
                                               const std::vector<unsigned int>& rates) {
  std::vector<unsigned int> opened;
  CaptureSearch search;
  search.name = name;
  DirectSoundCaptureEnumerateW(OnCaptureDeviceW, &search);
  if (!search.found) DirectSoundCaptureEnumerateA(OnCaptureDeviceA, &search);
  if (!search.found) return opened;
  IDirectSoundCapture* capture = nullptr;
  if (FAILED(DirectSoundCaptureCreate(search.hasGuid ? &search.guid : nullptr, &capture, nullptr)) ||
      !capture)
    return opened;
  // As the stream opens it: the device's first one or two channels, 16-bit.
  DSCCAPS caps{};
  caps.dwSize = sizeof(caps);
  const WORD channels = SUCCEEDED(capture->GetCaps(&caps)) && caps.dwChannels == 1 ? 1 : 2;
  for (unsigned int rate : rates) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    DSCBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwBufferBytes = format.nBlockAlign * 4096u;
    desc.lpwfxFormat = &format;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    if (SUCCEEDED(capture->CreateCaptureBuffer(&desc, &buffer, nullptr)) && buffer) {
      opened.push_back(rate);
      buffer->Release();
    }
  }
  capture->Release();
  return opened;
}

#endif

} // namespace ifx
