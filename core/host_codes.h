// The codes by which the framework knows a host: IPluginAPIBase::IdentifyHost makes one from
// the host's name, IPluginBase::GetHost gives it back, and wrappers compare with it where a host
// needs a way of its own.
#pragma once

#include <cstdint>

namespace ifx {

enum HostCode : int32_t {
  kHostNotYetKnown = -1, // before SetHost
  kHostUnknown = 0,      // a name that matches none of these
  kHostReaper = 1,
  kHostProTools = 2,
  kHostCubase = 3,
  kHostNuendo = 4,
  kHostCakewalk = 5,
  kHostVegas = 6,
  kHostFruity = 7,
  kHostSamplitude = 8,
  kHostLive = 9,
  kHostTracktion = 10,
  kHostNTracks = 11,
  kHostMelodyne = 12,
  kHostVstManLib = 13,
  kHostAuLab = 14,
  kHostForte = 15,
  kHostChainer = 16,
  kHostAudition = 17,
  kHostOrion = 18,
  kHostBias = 19,
  kHostSawStudio = 20,
  kHostLogic = 21,
  kHostGarageBand = 22,
  kHostDigitalPerformer = 23,
  kHostStandalone = 24,
  kHostAudioMulch = 25,
  kHostPreSonus = 26,
  kHostVst3TestHost = 27,
  kHostArdour = 28,
  kHostRenoise = 29,
  kHostOpenMpt = 30,
  kHostWaveLab = 31,
  kHostWaveLabElements = 32,
  kHostTwistedWave = 33,
  kHostBitwig = 34,
  kHostWww = 35,
  kHostReason = 36,
  kHostGwVst = 37,
  kHostWaveform = 38,
  kHostAudacity = 39,
  kHostAcoustica = 40,
  kHostPluginDoctor = 41,
  kHostIZotopeRx = 42,
  kHostSaviHost = 43,
  kHostBlueCatVstHost = 44,
  kHostMixbus = 45,
};

} // namespace ifx
