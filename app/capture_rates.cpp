/*
 * Remembers, per capture device name, which sample rates opened, so each device and rate is probed
 * at most once until Clear. Answers are stored only when the probe opened at least one rate.
 * Filter asks the probe only about rates not yet known, then answers from that store in the
 * caller's order. The Windows probe opens the named DirectSound capture device and tries a buffer
 * at each rate.
 */
#include "app/capture_rates.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "app/system_audio.h"
#endif

namespace ifx {

CaptureRates::CaptureRates(Probe probe) : mProbe(std::move(probe)) {
#ifdef _WIN32
  // Outside Windows no probe is set unless one was passed in, and Filter then always returns
  // false.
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
  // Example: rates {44100, 48000, 44100} with nothing known asks about {44100, 48000}. A probe
  // answering {48000} records 44100 as false and 48000 as true, and out becomes {48000}.
  std::vector<unsigned int> result;
  for (unsigned int r : rates) {
    const auto it = known.find(r);
    if (it != known.end() && it->second) result.push_back(r);
  }
  // The known[name] lookup above created this entry. It is dropped again when the probe has never
  // answered, so a device that never opened leaves no entry behind.
  if (known.empty()) mKnown.erase(name);
  if (result.empty()) return false;
  out = std::move(result);
  return true;
}

#ifdef _WIN32

std::vector<unsigned int> OpenableCaptureRates(const std::string& name,
                                               const std::vector<unsigned int>& rates) {
  std::vector<unsigned int> opened;
  const std::vector<DirectSoundDevice> devices = ListDirectSoundDevices(true);
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const DirectSoundDevice& d) { return d.name == name; });
  if (device == devices.end()) return opened;
  IDirectSoundCapture* capture = nullptr;
  if (FAILED(DirectSoundCaptureCreate(device->primary ? nullptr : &device->guid, &capture, nullptr)) ||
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
    // The buffer holds 4096 frames: two 16-bit channels give nBlockAlign 4 and a 16384-byte
    // buffer.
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
