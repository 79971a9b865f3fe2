#include "vst3/plugin_vst3_processor.h"

#include <cstring>

namespace sv = Steinberg::Vst;

namespace ifx {

static_assert(sizeof(sv::ProcessContext) == 112, "the stored context is the host's 112-byte record");

sv::SpeakerArrangement IPluginVST3ProcessorBase::ArrangementForChannels(int32_t n) {
  switch (n) {
  case 1:
    return 0x80000;
  case 2:
    return 0x3;
  case 3:
    return 0x7;
  case 4:
    return 0xF00000;
  case 5:
    return 0x37;
  case 6:
    return 0x3F;
  case 7:
    return 0xF7;
  case 8:
    return 0x63F;
  case 9:
    return 0x7C000F00000;
  case 10:
    return 0x3000C3F;
  case 16:
    return 0x3FFC000F00000;
  default:
    return 0;
  }
}

int32_t IPluginVST3ProcessorBase::ChannelsOfArrangement(sv::SpeakerArrangement arr) {
  return __builtin_popcountll(static_cast<unsigned long long>(arr));
}

bool IPluginVST3ProcessorBase::IsProcessDataValid(const sv::ProcessData& data) const {
  if (data.numSamples < 0 || data.numSamples > mSetup.maxSamplesPerBlock) return false;
  if (data.numInputs < 0 || data.numInputs > kMaxProcessInputs) return false;
  if (data.numOutputs < 0 || data.numOutputs > kMaxProcessOutputs) return false;
  if (data.numInputs > 0 && !data.inputs) return false;
  if (data.numOutputs > 0 && !data.outputs) return false;
  if (data.symbolicSampleSize != mSetup.symbolicSampleSize) return false;
  auto busOk = [&](const sv::AudioBusBuffers& bus) {
    if (bus.numChannels < 0 || bus.numChannels > kMaxBusChannels) return false;
    if (data.numSamples == 0 || bus.numChannels == 0) return true;
    if (data.symbolicSampleSize == sv::kSample32) {
      if (!bus.channelBuffers32) return false;
      for (int32_t c = 0; c < bus.numChannels; ++c)
        if (!bus.channelBuffers32[c]) return false;
      return true;
    }
    if (data.symbolicSampleSize == sv::kSample64) {
      if (!bus.channelBuffers64) return false;
      for (int32_t c = 0; c < bus.numChannels; ++c)
        if (!bus.channelBuffers64[c]) return false;
      return true;
    }
    return false;
  };
  for (int32_t i = 0; i < data.numInputs; ++i)
    if (!busOk(data.inputs[i])) return false;
  for (int32_t i = 0; i < data.numOutputs; ++i)
    if (!busOk(data.outputs[i])) return false;
  return true;
}

TransportSnapshot IPluginVST3ProcessorBase::TakeProcessContext(const sv::ProcessContext* context,
                                                               int32_t processMode) {
  if (context) std::memcpy(&mContext, context, sizeof(mContext));
  TransportSnapshot t;
  t.tempo = mContext.tempo;
  t.samplePos = (mContext.state & sv::ProcessContext::kProjectTimeMusicValid)
                    ? double(mContext.projectTimeSamples)
                    : -1.0;
  t.ppqPos = mContext.projectTimeMusic;
  t.lastBar = mContext.barPositionMusic;
  t.cycleStart = mContext.cycleStartMusic;
  t.cycleEnd = mContext.cycleEndMusic;
  t.numerator = mContext.timeSigNumerator;
  t.denominator = mContext.timeSigDenominator;
  t.transportIsRunning = (mContext.state & sv::ProcessContext::kPlaying) != 0;
  t.transportLoopEnabled = (mContext.state & sv::ProcessContext::kCycleActive) != 0;
  mOffline = processMode == sv::kOffline;
  return t;
}

} // namespace ifx
