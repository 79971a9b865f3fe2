/*
 * Implements the base every format wrapper derives from. The constructor copies the PluginConfig
 * into the inherited fields and sets up five ring queues between the audio and UI sides. OnTimer
 * empties the three editor-bound queues on each idle tick, then runs OnIdle. SetHost identifies
 * the host by substring lookup in kHosts. Editor edits pass through StartEditGesture,
 * RelayEditorValue and FinishEditGesture, which check the index and reach the host through the
 * NotifyHostEdit hooks. The audio side feeds the editor through EnqueueParamValueForEditor and
 * QueueSysExForEditor, and reads editor MIDI and SysEx queued by the Enqueue methods.
 */
#include "core/plugin_api_base.h"

#include "core/trace.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ifx {

namespace {

// Pairs a lower-case substring with the host code IdentifyHost returns when the lower-cased name
// contains it.
struct HostName {
  const char* text;
  int32_t code;
};

// Substring tests in this order: the first hit wins ("wavelab elements" before "wavelab").
constexpr HostName kHosts[] = {
    {"reaper", kHostReaper},
    {"protools", kHostProTools},
    {"cubase", kHostCubase},
    {"nuendo", kHostNuendo},
    {"cakewalk", kHostCakewalk},
    {"vegas", kHostVegas},
    {"fruity", kHostFruity},
    {"samplitude", kHostSamplitude},
    {"live", kHostLive},
    {"tracktion", kHostTracktion},
    {"ntracks", kHostNTracks},
    {"melodyne", kHostMelodyne},
    {"vstmanlib", kHostVstManLib},
    {"aulab", kHostAuLab},
    {"forte", kHostForte},
    {"chainer", kHostChainer},
    {"audition", kHostAudition},
    {"orion", kHostOrion},
    {"bias", kHostBias},
    {"sawstudio", kHostSawStudio},
    {"logic", kHostLogic},
    {"garageband", kHostGarageBand},
    {"digital", kHostDigitalPerformer},
    {"audiomulch", kHostAudioMulch},
    {"presonus", kHostPreSonus},
    {"vst3plugintesthost", kHostVst3TestHost},
    {"ardour", kHostArdour},
    {"renoise", kHostRenoise},
    {"openmpt", kHostOpenMpt},
    {"wavelab elements", kHostWaveLabElements},
    {"wavelab", kHostWaveLab},
    {"twistedwave", kHostTwistedWave},
    {"bitwig studio", kHostBitwig},
    {"reason", kHostReason},
    {"gwvst", kHostGwVst},
    {"waveform", kHostWaveform},
    {"audacity", kHostAudacity},
    {"acoustica", kHostAcoustica},
    {"plugindoctor", kHostPluginDoctor},
    {"izotope rx", kHostIZotopeRx},
    {"savihost", kHostSaviHost},
    {"blue cat's vst host", kHostBlueCatVstHost},
    {"mixbus", kHostMixbus},
    {"standalone", kHostStandalone},
    {"www", kHostWww},
};

} // namespace

IPluginAPIBase::IPluginAPIBase(const PluginConfig& config, int32_t api)
    : IPluginBase(config.nParams, config.nPresets), mAPI(api) {
  // The || chain stops at the first queue whose Init fails and throws bad_alloc, so no object is
  // built with a queue that could not be set up.
  if (!mParamToEditor.Init(kParamQueueCapacity) || !mMidiFromEditor.Init(kMidiQueueCapacity) ||
      !mMidiToEditor.Init(kMidiQueueCapacity) || !mSysExFromEditor.Init(kSysExQueueCapacity) ||
      !mSysExToEditor.Init(kSysExQueueCapacity))
    throw std::bad_alloc();
  mPluginName.Set(config.pluginName, 128);
  mProductName.Set(config.productName, 128);
  mMfrName.Set(config.mfrName, 128);
  mUniqueID = config.uniqueId;
  mMfrID = config.mfrId;
  mVersion = config.vendorVersion;
  mPresetsAsPrograms = config.presetsAsPrograms;
  mHasEditor = config.hasEditor;
  mEditorResizable = config.editorResizable;
  mExtraText1.Set(config.extraText1);
  mExtraText2.Set(config.extraText2);
  SetEditorSize(config.editorWidth, config.editorHeight);
  SetSizeConstraints(config.minWidth, config.maxWidth, config.minHeight, config.maxHeight);
  UpdateTraceTimeStamp();
}

IPluginAPIBase::~IPluginAPIBase() {
  // The callback captures this, so the timer is stopped before deletion, keeping it from firing
  // while the object is torn down.
  if (mTimer) mTimer->Stop();
  delete mTimer;
  mTimer = nullptr;
}

void IPluginAPIBase::CreateTimer() {
  Timer* old = mTimer;
  // The replacement is created before the old timer is deleted, so mTimer ends up owning only the
  // new timer.
  mTimer = Timer::Create([this](Timer& t) { OnTimer(t); }, kIdleTimerMs);
  delete old;
}

void IPluginAPIBase::OnTimer(Timer&) {
  // Values in mParamToEditor were already converted to real values by EnqueueParamValueForEditor;
  // this queue is emptied for every API except kAPIVST3.
  if (mAPI != kAPIVST3) {
    ParamChange change;
    while (mParamToEditor.Pop(change))
      DeliverParamValueToEditor(change.index, change.value, false);
  }
  TimedMidiEvent midi;
  // Each loop runs until Pop reports nothing left, so one tick delivers everything queued since
  // the previous tick.
  while (mMidiToEditor.Pop(midi))
    DeliverMidiToEditor(midi);
  SysExMessage sysex;
  while (mSysExToEditor.Pop(sysex))
    DeliverSysExToEditor(sysex.Ref());
  // OnIdle runs after the queues are emptied, so the plug-in sees an editor that is already up to
  // date.
  OnIdle();
}

int32_t IPluginAPIBase::IdentifyHost(const char* name) {
  char lower[256];
  size_t n = 0;
  // Copies at most 255 characters and lower-cases only ASCII A to Z; a null name copies nothing,
  // and text past 255 characters is cut off, so a host word there is not found.
  for (; name && name[n] && n < sizeof(lower) - 1; ++n) {
    const char c = name[n];
    lower[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  lower[n] = '\0';
  // The first entry contained in the name wins: "REAPER64" lower-cases to "reaper64", which holds
  // "reaper" at the first entry and gives kHostReaper.
  for (const HostName& h : kHosts)
    if (std::strstr(lower, h.text)) return h.code;
  return kHostUnknown;
}

void IPluginAPIBase::SetHost(const char* name, int32_t version) {
  // A null name is stored as an empty text, while IdentifyHost still gets the original pointer and
  // handles null itself.
  mHostName.Set(name ? name : "");
  mHost = IdentifyHost(name);
  mHostVersion = version;
  // Unpacks the version as PackVersion builds it: 0x050A03 prints as v5.10.3, and the format
  // prints host_known or host_unknown.
  Trace("IPluginAPIBase", "SetHost", "host_%sknown:%s:v%d.%d.%d\n", mHost == kHostUnknown ? "un" : "",
        mHostName.Get(), version >> 16, (version >> 8) & 255, version & 255);
  // Runs last so an override already sees mHost, mHostName and mHostVersion set.
  OnHostKnown();
}

void IPluginAPIBase::ApplyParamFraction(int32_t paramIdx, double normalisedValue) {
  // Invalid indexes and NaN or infinite values are dropped before anything changes, so neither the
  // host nor OnParamChange hears of a value that was never stored.
  if (!IsValidParamIdx(paramIdx) || !std::isfinite(normalisedValue)) return;
  IParam* p = GetParam(paramIdx);
  // FromNormalized maps the 0 to 1 fraction to the parameter's real value before Set stores it;
  // the host is then told the fraction, not the real value.
  p->Set(p->FromNormalized(normalisedValue));
  NotifyHostEditValue(paramIdx, normalisedValue);
  OnParamChange(paramIdx, kOriginUI, -1);
}

void IPluginAPIBase::SendAllParamValuesToHost() {
  for (int32_t i = 0; i < NParams(); ++i) {
    const IParam* p = GetParam(i);
    NotifyHostEditValue(i, p->FractionOfValue(p->Value()));
  }
}

void IPluginAPIBase::StartEditGesture(int32_t paramIdx) {
  if (IsValidParamIdx(paramIdx)) NotifyHostEditBegin(paramIdx);
}

void IPluginAPIBase::RelayEditorValue(int32_t paramIdx, double normalisedValue) {
  // Repeating the check keeps OnEditorParamChange from running for a value that ApplyParamFraction
  // rejected.
  if (!IsValidParamIdx(paramIdx) || !std::isfinite(normalisedValue)) return;
  ApplyParamFraction(paramIdx, normalisedValue);
  OnEditorParamChange(paramIdx, kOriginUI);
}

void IPluginAPIBase::FinishEditGesture(int32_t paramIdx) {
  if (IsValidParamIdx(paramIdx)) NotifyHostEditEnd(paramIdx);
}

bool IPluginAPIBase::RequestEditorResize(int32_t width, int32_t height, bool needsPlatformResize) {
  // False when the wrapper's host does not size the editor's parent: the window layer grows it.
  if (needsPlatformResize) return ResizeHostView(width, height);
  return true;
}

void IPluginAPIBase::SubmitEditorMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize,
                                         const void* data) {
  OnMessage(msgTag, ctrlTag, dataSize, data);
}

void IPluginAPIBase::EnqueueEditorMidi(const TimedMidiEvent& msg) {
  // The result of Push is not passed back, so the editor is not told when an event did not fit.
  mMidiFromEditor.Push(msg);
}

void IPluginAPIBase::EnqueueEditorSysEx(const SysExRef& msg) {
  SysExMessage record;
  // Assign builds the queued record from msg; when it refuses, nothing is pushed and the caller is
  // not told.
  if (record.Assign(msg)) mSysExFromEditor.Push(record);
}

bool IPluginAPIBase::QueueSysExForEditor(const SysExRef& msg) {
  SysExMessage record;
  // False when Assign refuses the message or the queue has no room; Push is not tried after a
  // failed Assign.
  return record.Assign(msg) && mSysExToEditor.Push(record);
}

void IPluginAPIBase::EnqueueParamValueForEditor(int32_t paramIdx, double value, bool normalised) {
  if (!IsValidParamIdx(paramIdx) || !std::isfinite(value)) return;
  const IParam* p = GetParam(paramIdx);
  // A normalised value is converted here, so every record in the queue holds a real value.
  if (normalised) value = p->FromNormalized(value);
  mParamToEditor.Push(ParamChange{paramIdx, value});
}

int32_t IPluginAPIBase::FillIndexList(int32_t n, std::vector<int32_t>& list) const {
  // With 8 parameters, n = 3 appends 0, 1, 2 and returns 3. Both n = 0 and n = 8 append nothing
  // and return 8. The list is only appended to, never cleared.
  if (n < 1 || n >= NParams()) return NParams();
  for (int32_t i = 0; i < n; ++i)
    list.push_back(i);
  return n;
}

bool IPluginAPIBase::GetIndexedText(int32_t idx, TextBuffer& out) const {
  // Clears out before returning false, so a caller that ignores the result still reads an empty
  // text.
  out.Set("");
  return false;
}

} // namespace ifx
