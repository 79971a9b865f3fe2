/*
 * Wires the equaliser engine into the plugin framework: configuration, parameter set-up, factory
 * recipes as presets, audio processing, editor sizing and A/B state. Parameter values live in the
 * framework's parameters; GetCurrentValues snapshots them as floats, and each block hands that
 * snapshot to the engine before any audio. PrepareEngine runs on reset and activation, stores the
 * sample rate and sets mActive; ProcessFrames outputs silence whenever mActive is 0. The second
 * A/B slot is a separate atomic array that SwapAB exchanges with the live parameters, and
 * SerializeState saves it with the current values, recipe index and A/B flag.
 */
#include "plugin/quilloran.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/igraphics.h"
#include "plugin/editor/editor_layout.h"
#include "quilloran_version.h"

namespace qn {

ifx::PluginConfig MakeQuilloranConfig() {
  ifx::PluginConfig c;
  c.nParams = kParamCount;
  c.nPresets = kRecipeCount;
  c.channelIOStr = "1-1 2-2 1.1-1 1.2-1 2.1-2 2.2-2";
  c.pluginName = "Quilloran";
  c.productName = "Quilloran";
  c.mfrName = "DAVRELKIN";
  c.vendorVersion = ifx::PackVersion(QN_VERSION_MAJOR, QN_VERSION_MINOR, QN_VERSION_PATCH);
  c.uniqueId = ifx::FourCharCode("Qlrn");
  c.mfrId = ifx::FourCharCode("Dvlk");
  c.latency = kLatency;
  c.stateChunks = 1;
  c.pluginType = ifx::kPluginTypeEffect;
  c.hasEditor = 1;
  c.editorWidth = 1180;
  c.editorHeight = 800;
  c.minWidth = 393;
  c.maxWidth = 3540;
  c.minHeight = 266;
  c.maxHeight = 2400;
  c.editorResizable = 1;
  return c;
}

// =============================================================================================
// Construction

Quilloran::Quilloran(const ifx::InstanceInfo& info) : PluginFormatBase(info, MakeQuilloranConfig()) {
  CreateEQEngine(mEngine);

  for (int i = 0; i < kParamCount; ++i)
    ConfigureParameter(*GetParam(i), i);

  // Framework preset i is recipe i, in both A/B stores.
  const RecipeTable& recipes = GetFactoryRecipes();
  // Each recipe becomes a preset chunk with the same values in both A/B slots, its own index as
  // recipe index and A/B flag 0. A recipe whose chunk cannot be written is left out of the preset
  // list.
  for (int i = 0; i < kRecipeCount; ++i) {
    ifx::StateBuffer chunk;
    if (WriteStateChunk(chunk, recipes[i].values, recipes[i].values, static_cast<uint32_t>(i), 0))
      FillNextPreset(recipes[i].name, chunk);
  }

  const ParamSet current = GetCurrentValues();
  // The second A/B slot starts equal to the current values, so a first swap changes nothing
  // audible.
  for (int i = 0; i < kParamCount; ++i)
    mOtherAB[i].store(current[i]);

  UpdateTailSize();
  InstallEditor(*this);
}

Quilloran::~Quilloran() {
  DestroyEQEngine(mEngine);
}

// =============================================================================================
// Reset, activation, processing

double Quilloran::CurrentSampleRate() const {
  const double fs = GetSampleRate();
  // A zero, negative or NaN host rate falls back to kFallbackSampleRate, so neither the engine nor
  // the tail estimate sees it.
  return std::isfinite(fs) && fs > 0.0 ? fs : kFallbackSampleRate;
}

// The full preparation, every time: buffers, the kernel built whole from the current values.
void Quilloran::PrepareEngine() {
  const double fs = CurrentSampleRate();
  // UpdateTailSize reads this stored rate, so it is stored before the tail is recomputed below.
  mSampleRate.store(fs);
  const ParamSet values = GetCurrentValues();
  mEngine->SetParams(values.data());
  try {
    mEngine->Prepare(fs);
    // mPreparedRate records the rate the buffers were made for; OnProcessingChanged compares
    // against it.
    mPreparedRate = fs;
  } catch (...) {
    // Buffers could not be made: stay silent until a later reset succeeds.
    mPreparedRate = 0.0;
    mActive.store(0);
    return;
  }
  // SetLatency is called only when the reported latency differs from kLatency.
  if (GetLatency() != kLatency) SetLatency(kLatency);
  UpdateTailSize();
  mActive.store(1);
}

void Quilloran::OnReset() {
  PrepareEngine();
}

void Quilloran::OnActivate(bool active) {
  // Deactivation only clears the flag; buffers stay until the next preparation.
  if (!active) {
    mActive.store(0);
    return;
  }
  PrepareEngine();
}

// Processing starts or stops at the prepared rate: no allocation, yet values changed while it
// was off play from the first sample, as after a full preparation.
void Quilloran::OnProcessingChanged(bool processing) {
  // If the plugin is not active, or the host rate changed since preparation, nothing is done here,
  // and the engine waits for a full preparation instead.
  if (!mActive.load() || mPreparedRate != CurrentSampleRate()) return;
  const ParamSet values = GetCurrentValues();
  mEngine->SetParams(values.data());
  mEngine->ResetToLive();
}

void Quilloran::ProcessFrames(float** inputs, float** outputs, int32_t nFrames) {
  // A null pointer for any used output channel ends the block without writing anything.
  if (nFrames < 1 || !outputs) return;
  const int32_t nOutputs = std::min(CountConnectedChannels(ifx::kOutput), MaxNChannels(ifx::kOutput));
  for (int32_t c = 0; c < nOutputs; ++c)
    if (!outputs[c]) return;

  if (!mActive.load()) {
    // While the engine is unprepared, every used output is silenced.
    for (int32_t c = 0; c < nOutputs; ++c)
      std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(nFrames));
    return;
  }

  const int32_t maxInputs = inputs ? MaxNChannels(ifx::kInput) : 0;
  // nMain is limited to two channels and to the inputs that exist; a null inputs array gives 0 and
  // therefore a silent main input.
  const int32_t nMain = std::max(0, std::min({GetMainInputChannels(), 2, maxInputs}));
  const uint64_t inSilence = GetInputSilence();
  const uint64_t scSilence = GetSidechainSilence();
  // The sidechain sits on inputs 2 and 3; its right channel counts only when that input exists, is
  // non-null and is connected.
  const bool scConnected = GetSidechainConnected() && maxInputs > 2 && inputs[2];
  const bool scRight = scConnected && maxInputs > 3 && inputs[3] && IsChannelConnected(ifx::kInput, 3);
  const uint8_t bypass = GetHostBypass() ? 1 : 0;

  // Bit 0 of a silence mask marks the left channel and bit 1 the right. A silent or missing
  // channel reads as null and is fed to the engine as zeros.
  const float* mainL = (nMain >= 1 && !(inSilence & 1u)) ? inputs[0] : nullptr;
  const float* mainR = (nMain >= 2 && !(inSilence & 2u)) ? inputs[1] : nullptr;
  const float* scL = (scConnected && !(scSilence & 1u)) ? inputs[2] : nullptr;
  const float* scR = (scRight && !(scSilence & 2u)) ? inputs[3] : nullptr;

  // Every parameter once per block, before any audio.
  const ParamSet values = GetCurrentValues();
  mEngine->SetParams(values.data());

  float* inL = mBlock[kInL];
  float* inR = mBlock[kInR];
  float* outL = mBlock[kOutL];
  float* outR = mBlock[kOutR];
  float* sideL = mBlock[kScL];
  float* sideR = mBlock[kScR];
  const float* engineIn[2] = {inL, inR};
  float* engineOut[2] = {outL, outR};
  const float* engineSc[2] = {sideL, sideR};

  // The host block runs through the scratch buffers in pieces of at most kBlockChunk frames; a
  // block of 2.5 times kBlockChunk frames runs as two full pieces and one half piece.
  for (int32_t done = 0; done < nFrames;) {
    const int32_t n = std::min(kBlockChunk, nFrames - done);
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);

    if (mainL)
      std::memcpy(inL, mainL + done, bytes);
    else
      std::memset(inL, 0, bytes);
    // A mono main input feeds the same samples to both engine channels.
    if (nMain >= 2) {
      if (mainR)
        std::memcpy(inR, mainR + done, bytes);
      else
        std::memset(inR, 0, bytes);
    } else {
      std::memcpy(inR, inL, bytes);
    }

    if (scL)
      std::memcpy(sideL, scL + done, bytes);
    else
      std::memset(sideL, 0, bytes);
    // Without a connected right sidechain, the left sidechain drives both detector channels.
    if (scRight) {
      if (scR)
        std::memcpy(sideR, scR + done, bytes);
      else
        std::memset(sideR, 0, bytes);
    } else {
      std::memcpy(sideR, sideL, bytes);
    }

    mEngine->Process(engineIn, engineOut, n, bypass, engineSc, scConnected ? 1 : 0);

    // A single output takes the average of the engine's two channels.
    if (nOutputs == 1) {
      float* out = outputs[0] + done;
      // Summed in double: two finite samples near the float limit would add up to infinity.
      for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<float>((double(outL[i]) + outR[i]) * 0.5);
    } else if (nOutputs >= 2) {
      std::memcpy(outputs[0] + done, outL, bytes);
      std::memcpy(outputs[1] + done, outR, bytes);
      // Outputs beyond the first two get silence.
      for (int32_t c = 2; c < nOutputs; ++c)
        std::memset(outputs[c] + done, 0, bytes);
    }
    done += n;
  }
}

// =============================================================================================
// Editor window

void Quilloran::ResizeToParentWindow(int32_t width, int32_t height) {
  ifx::igraphics::IGraphics* graphics = GetUI();
  // mResizing is set around Resize below, so a call that arrives while that resize runs returns at
  // once. An editor with no controls yet, or a non-positive size, is ignored as well.
  if (mResizing || !graphics || graphics->NControls() == 0 || width <= 0 || height <= 0) return;
  const float w = graphics->GetWindowScale();
  if (!std::isfinite(w) || w <= 0.0f) return;
  int32_t current[2] = {0, 0};
  ifx::igraphics::EditorWindowSize(kEditorWidth, kEditorHeight, graphics->GetDrawScale(), w, current[0],
                                   current[1]);
  // The host confirming the size the editor asked for (or already has) is no resize.
  if (current[0] == width && current[1] == height) return;
  // The scale is computed from the offered size within kEditorMinScale..kEditorMaxScale, and
  // fitted is the window that scale produces.
  const float scale = ifx::igraphics::DrawScaleToFit(kEditorWidth, kEditorHeight, w, kEditorMinScale,
                                                     kEditorMaxScale, width, height);
  int32_t fitted[2] = {0, 0};
  ifx::igraphics::EditorWindowSize(kEditorWidth, kEditorHeight, scale, w, fitted[0], fitted[1]);
  const bool atLimit = scale <= kEditorMinScale || scale >= kEditorMaxScale;
  mResizing = true;
  // The last argument is true only when the scale reached a limit and the fitted window differs
  // from the offered size.
  graphics->Resize(kEditorWidth, kEditorHeight, scale,
                   atLimit && (fitted[0] != width || fitted[1] != height));
  mResizing = false;
}

void Quilloran::ConstrainEditorWindowSize(int32_t& width, int32_t& height) const {
  // Closed, the editor would open at the screen's own scale; 1 is the best guess without it.
  const ifx::igraphics::IGraphics* graphics = GetUI();
  const float screen = graphics ? graphics->GetWindowScale() : 1.0f;
  const float scale = ifx::igraphics::DrawScaleToFit(kEditorWidth, kEditorHeight, screen, kEditorMinScale,
                                                     kEditorMaxScale, width, height);
  // width and height are overwritten with the window size for the fitted scale.
  ifx::igraphics::EditorWindowSize(kEditorWidth, kEditorHeight, scale, screen, width, height);
}

// =============================================================================================
// Parameters

ParamSet Quilloran::GetCurrentValues() const {
  ParamSet values;
  for (int i = 0; i < kParamCount; ++i)
    values[i] = static_cast<float>(GetParam(i)->Value());
  return values;
}

void Quilloran::ApplyParamSet(const ParamSet& values, bool informHost) {
  ParamSet clean;
  // Values are cleaned first, then each one is constrained by its own framework parameter before
  // it is set.
  SanitizeParamSet(clean.data(), values.data());
  for (int i = 0; i < kParamCount; ++i) {
    ifx::IParam& p = *GetParam(i);
    const double value = p.Constrain(clean[i]);
    const double normalised = p.FractionOfValue(value);
    // When informHost is set, each value is a full begin, value, end edit; the editor receives the
    // normalised value either way.
    if (informHost) NotifyHostEditBegin(i);
    p.Set(value);
    if (informHost) {
      NotifyHostEditValue(i, normalised);
      NotifyHostEditEnd(i);
    }
    DeliverParamValueToEditor(i, normalised, true);
  }
  // The tail is recomputed once for the whole set rather than once per parameter.
  UpdateTailSize();
}

void Quilloran::OnParamValueChanged(int32_t paramIdx) {
  UpdateTailSize();
}

void Quilloran::OnAllParamsChanged(ifx::ChangeOrigin origin) {
  UpdateTailSize();
}

void Quilloran::UpdateTailSize() {
  const double fs = mSampleRate.load();
  const ParamSet values = GetCurrentValues();
  // Example: a 0.25 s tail at 48000 Hz gives ceil(12000) = 12000 samples.
  const double samples = std::ceil(EstimateTailSeconds(values.data(), fs) * fs);
  int32_t tail = 0;
  // Results at or above 2147483646 are capped there so the cast cannot overflow; zero and negative
  // results stay 0.
  if (samples >= 2147483646.0)
    tail = 2147483646;
  else if (samples > 0.0)
    tail = static_cast<int32_t>(samples); // NaN stays 0
  // exchange stores the new tail and returns the old one, so the host is told only when the tail
  // changes.
  if (mTailSize.exchange(tail) != tail) SetTailSize(tail);
}

// =============================================================================================
// Recipes

void Quilloran::SelectRecipe(int32_t index) {
  // Out-of-range indices change nothing, including the stored recipe index.
  if (index < 0 || index >= kRecipeCount) return;
  ApplyParamSet(GetFactoryRecipes()[index].values, true);
  mRecipeIndex.store(static_cast<uint32_t>(index));
}

int32_t Quilloran::FindMatchingRecipe() const {
  return qn::FindMatchingRecipe(GetCurrentValues());
}

// =============================================================================================
// State and A/B

ParamSet Quilloran::GetOtherAB() const {
  ParamSet values;
  for (int i = 0; i < kParamCount; ++i)
    values[i] = mOtherAB[i].load();
  return values;
}

bool Quilloran::SerializeState(ifx::StateBuffer& chunk) const {
  // The chunk holds the current values, the second A/B slot, the recipe index and the A/B flag.
  return WriteStateChunk(chunk, GetCurrentValues(), GetOtherAB(), mRecipeIndex.load(), mABFlag.load());
}

int32_t Quilloran::UnserializeState(const ifx::StateBuffer& chunk, int32_t pos) {
  StateChunk state;
  const int32_t next = ReadStateChunk(chunk, pos, state);
  // A chunk that fails to read returns -1 before any value or A/B state is touched.
  if (next < 0) return -1;

  // The host restores the state itself, so it is not told about these values.
  for (int i = 0; i < kParamCount; ++i) {
    ifx::IParam& p = *GetParam(i);
    const double value = p.Constrain(state.current[i]);
    p.Set(value);
    DeliverParamValueToEditor(i, p.FractionOfValue(value), true);
  }
  UpdateTailSize();
  for (int i = 0; i < kParamCount; ++i)
    mOtherAB[i].exchange(state.other[i]);
  mRecipeIndex.exchange(state.recipeIndex);
  // Any non-zero flag in the chunk is stored as 1.
  mABFlag.exchange(state.abFlag != 0 ? 1 : 0);
  return next;
}

void Quilloran::CopyCurrentToOtherAB() {
  // Overwrites the second slot with the live values and leaves the A/B flag as it is.
  const ParamSet current = GetCurrentValues();
  for (int i = 0; i < kParamCount; ++i)
    mOtherAB[i].exchange(current[i]);
}

void Quilloran::SwapAB() {
  const ParamSet shown = GetCurrentValues();
  ParamSet incoming;
  for (int i = 0; i < kParamCount; ++i)
    incoming[i] = mOtherAB[i].exchange(shown[i]);

  for (int i = 0; i < kParamCount; ++i) {
    ifx::IParam& p = *GetParam(i);
    const double value = p.Constrain(incoming[i]);
    const double normalised = p.FractionOfValue(value);
    // One complete host edit per value, so the host's copy stays in step.
    NotifyHostEditBegin(i);
    p.Set(value);
    NotifyHostEditValue(i, normalised);
    NotifyHostEditEnd(i);
    DeliverParamValueToEditor(i, normalised, true);
  }
  UpdateTailSize();
  uint8_t flag = mABFlag.load();
  // compare_exchange_weak reloads flag on failure, so the loop retries until it flips the value it
  // last read between 0 and 1.
  while (!mABFlag.compare_exchange_weak(flag, flag ? 0 : 1)) {
  }
}

} // namespace qn
