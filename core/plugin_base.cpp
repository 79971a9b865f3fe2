/*
 * Holds the framework preset list and the flat parameter serialisation. The constructor allocates
 * nPresets free PresetRecords, which the destructor deletes. FillNextPreset fills the first free
 * record. RestorePreset either loads a filled record through the virtual UnserializeState or turns
 * a free one into a user preset holding SerializeState's output. SerializeParams and
 * UnserializeParams write and read one f64 per parameter in index order, the format the default
 * SerializeState and UnserializeState use.
 */
#include "core/plugin_base.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace ifx {

IPluginBase::IPluginBase(int32_t nParams, int32_t nPresets) : igraphics::IGEditorDelegate(nParams) {
  for (int32_t i = 0; i < nPresets; ++i) {
    PresetRecord* preset = new PresetRecord;
    // The preset not yet owned by the list is deleted and every earlier one freed before throwing,
    // because a throwing constructor's destructor does not run.
    if (!mPresets.Add(preset)) {
      delete preset;
      mPresets.DeleteAll();
      throw std::bad_alloc();
    }
  }
}

IPluginBase::~IPluginBase() {
  mPresets.DeleteAll();
}

int32_t IPluginBase::VersionNumber(bool decimal) const {
  if (!decimal) return mVersion;
  // PackVersion(1, 2, 3) = 0x010203 gives (1 * 100 + 2) * 100 + 3 = 10203.
  const int32_t major = (mVersion >> 16) & 0xFFFF;
  const int32_t minor = (mVersion >> 8) & 255;
  const int32_t patch = mVersion & 255;
  return (major * 100 + minor) * 100 + patch;
}

bool IPluginBase::FillNextPreset(const char* name, const StateBuffer& chunk) {
  for (int32_t i = 0; i < mPresets.Count(); ++i) {
    PresetRecord* p = mPresets.Get(i);
    if (p->initialised) continue;
    p->chunk.Clear();
    // An empty chunk skips the copy; a copy shorter than the chunk is undone, and the record stays
    // free.
    if (chunk.Size() > 0 && p->chunk.AppendFrom(chunk) != chunk.Size()) {
      p->chunk.Clear();
      return false;
    }
    std::strncpy(p->name, name ? name : "", kMaxPresetNameLength);
    p->name[kMaxPresetNameLength] = '\0';
    p->initialised = 1;
    return true;
  }
  return false;
}

bool IPluginBase::RestorePreset(int32_t idx) {
  PresetRecord* preset = mPresets.Get(idx);
  if (!preset) return false;
  if (preset->initialised) {
    if (UnserializeState(preset->chunk, 0) <= 0) return false;
  } else {
    int32_t users = 0;
    for (int32_t i = 0; i < mPresets.Count(); ++i)
      if (std::strstr(mPresets.Get(i)->name, "user preset")) ++users;
    StateBuffer chunk;
    if (!SerializeState(chunk)) return false;
    preset->chunk.Clear();
    if (preset->chunk.AppendFrom(chunk) != chunk.Size()) return false;
    std::snprintf(preset->name, sizeof(preset->name), "%s %d", "user preset", users + 1);
    preset->initialised = 1;
  }
  mCurrentPresetIdx = idx;
  OnStateRestored();
  return true;
}

bool IPluginBase::SerializeParams(StateBuffer& chunk) const {
  const int32_t start = chunk.Size();
  for (int32_t i = 0; i < NParams(); ++i) {
    const IParam* param = GetParam(i);
    // Each append must bring the size to start + 8 per parameter written; otherwise the chunk is
    // cut back to start.
    if (!param || chunk.AppendF64(param->Value()) != start + 8 * (i + 1)) {
      chunk.Resize(start, true);
      return false;
    }
  }
  return true;
}

int32_t IPluginBase::UnserializeParams(const StateBuffer& chunk, int32_t pos) {
  // Check everything before anything is applied: a short or corrupt chunk changes nothing.
  int32_t end = pos;
  for (int32_t i = 0; i < NParams() && end >= 0; ++i) {
    double v = 0.0;
    end = chunk.ReadF64(v, end);
    if (end >= 0 && !std::isfinite(v)) end = -1;
  }
  if (end < 0) return -1;
  int32_t at = pos;
  for (int32_t i = 0; i < NParams(); ++i) {
    double v = 0.0;
    at = chunk.ReadF64(v, at);
    GetParam(i)->Set(v);
  }
  OnAllParamsChanged(kOriginPreset);
  return at;
}

bool IPluginBase::MatchesParamValues(const double* values, int32_t start) const {
  if (!values) return false;
  for (int32_t i = 0; i < NParams(); ++i) {
    const float a = static_cast<float>(GetParam(i)->Value());
    const float b = static_cast<float>(values[start + i]);
    if (!(std::fabs(a - b) < 1e-5f)) return false;
  }
  return true;
}

} // namespace ifx
