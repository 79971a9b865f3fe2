// IPluginBase: names, version, host identity, framework presets and parameter serialisation.
// IPluginAPIBase (core/plugin_api_base.h) builds on it; plug-ins derive from a wrapper of that.
#pragma once

#include <cstdint>

#include "core/buffers.h"
#include "core/host_codes.h"
#include "core/ig_editor_delegate.h"

namespace ifx {

constexpr int32_t kMaxPresetNameLength = 255;

// One framework preset. A record with initialised == 0 is free.
struct PresetRecord {
  uint8_t initialised = 0;
  char name[kMaxPresetNameLength + 1] = "empty";
  StateBuffer chunk;
};

class IPluginBase : public igraphics::IGEditorDelegate {
public:
  IPluginBase(int32_t nParams, int32_t nPresets);
  ~IPluginBase() override;

  // --- State (the plug-in overrides the first two) -------------------------------------------
  virtual bool SerializeState(StateBuffer& chunk) const { return SerializeParams(chunk); }
  virtual int32_t UnserializeState(const StateBuffer& chunk, int32_t pos) {
    return UnserializeParams(chunk, pos);
  }
  virtual bool SerializeExtraState(StateBuffer& chunk) const { return true; }
  virtual int32_t UnserializeExtraState(const StateBuffer& chunk, int32_t pos) { return pos; }
  // True when every parameter matches values[start + i] within 1e-5, both sides as f32.
  virtual bool MatchesParamValues(const double* values, int32_t start) const;

  // Appends every parameter's value as a little-endian f64, in parameter order. False (the
  // chunk unchanged) when the chunk could not grow.
  bool SerializeParams(StateBuffer& chunk) const;
  // Reads one f64 per parameter from pos. Returns the position after the last value, or -1
  // when the chunk is short or holds a value that is not finite; then nothing is changed.
  // On success every value is constrained and stored, and all parameters are announced as
  // changed by a preset.
  int32_t UnserializeParams(const StateBuffer& chunk, int32_t pos);

  // --- Names and version ---------------------------------------------------------------------
  const char* GetPluginName() const { return mPluginName.Get(); }
  const char* GetProductName() const { return mProductName.Get(); }
  const char* GetMfrName() const { return mMfrName.Get(); }
  int32_t GetUniqueID() const { return mUniqueID; }
  int32_t GetMfrID() const { return mMfrID; }
  // The packed version, or (major * 100 + minor) * 100 + patch when decimal.
  int32_t VersionNumber(bool decimal = false) const;

  // --- Host ----------------------------------------------------------------------------------
  int32_t GetHost() const { return mHost; } // a HostCode
  int32_t GetHostVersion() const { return mHostVersion; }
  const char* GetHostName() const { return mHostName.Get(); }

  // --- Presets -------------------------------------------------------------------------------
  int32_t NPresets() const { return mPresets.Count(); }
  const PresetRecord* GetPreset(int32_t idx) const { return mPresets.Get(idx); }
  // The first free record takes the name (cut at 255 bytes) and a copy of the chunk. False
  // when every record is taken or the copy failed (the record stays free).
  bool FillNextPreset(const char* name, const StateBuffer& chunk);
  // Loads preset idx through UnserializeState; a free record instead becomes a user preset
  // ("user preset N") holding the current state. On success idx becomes the current preset
  // and OnStateRestored runs. False for an index out of range or a state that was refused.
  bool RestorePreset(int32_t idx);
  int32_t GetCurrentPresetIdx() const { return mCurrentPresetIdx; }

protected:
  TextBuffer mPluginName, mProductName, mMfrName;
  int32_t mUniqueID = 0;
  int32_t mMfrID = 0;
  int32_t mVersion = 0;
  int32_t mHostVersion = 0;
  int32_t mHost = kHostNotYetKnown;
  TextBuffer mHostName;
  TextBuffer mExtraText1, mExtraText2;
  uint8_t mHasEditor = 0;
  uint8_t mEditorResizable = 0;

private:
  PointerVector<PresetRecord> mPresets;
  int32_t mCurrentPresetIdx = 0;
};

} // namespace ifx
