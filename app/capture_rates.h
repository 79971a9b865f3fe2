// Which sample rates a capture device really opens at. RtAudio's DirectSound back end lists for
// a capture device only the rates its capability flags name (11025, 22050, 44100, 96000),
// though capture opens at 48000 and at the other rates the output offers; so the device itself
// is asked, once per device and rate, on the UI thread.
//
//   CaptureRates(probe)          probe(name, rates) answers the entries of rates at which the
//                                capture device RtAudio calls name opens; empty probe: the
//                                system's (DirectSound on Windows, none elsewhere)
//   Filter(name, rates, out)     out = the entries of rates the device opens at, in their order.
//                                False when the device opened at none of them (gone, busy, or
//                                no probe here): then nothing is kept and out is left alone,
//                                for the caller to fall back on what the back end lists.
//   Clear()                      forgets every answer (the device lists were read again)
//
//   OpenableCaptureRates(name, rates)   the Windows probe: a 16-bit PCM capture buffer of up to
//                                       two channels is made and released at each rate
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ifx {

class CaptureRates {
public:
  using Probe = std::function<std::vector<unsigned int>(const std::string& name,
                                                        const std::vector<unsigned int>& rates)>;

  explicit CaptureRates(Probe probe = {});
  bool Filter(const std::string& name, const std::vector<unsigned int>& rates,
              std::vector<unsigned int>& out);
  void Clear() { mKnown.clear(); }

private:
  Probe mProbe;
  std::map<std::string, std::map<unsigned int, bool>> mKnown; // device name -> rate -> opens
};

#ifdef _WIN32
std::vector<unsigned int> OpenableCaptureRates(const std::string& name,
                                               const std::vector<unsigned int>& rates);
#endif

} // namespace ifx
