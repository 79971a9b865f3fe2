// Compiled into each graphics flavour (qn_framework_flavour): it reaches into IControl, whose
// layout differs between the plug-in module and the standalone program.
#include "core/ig_editor_delegate.h"

#include "graphics/icontrol.h"
#include "graphics/igraphics.h"

#include <algorithm>
#include <cmath>

namespace ifx {
namespace igraphics {

namespace {
// Rejects NaN, infinities, zero and negatives. It guards the division by the window scale and the
// draw scale taken from saved state.
bool IsUsableScale(float scale) {
  return std::isfinite(scale) && scale > 0.f;
}
} // namespace

IGEditorDelegate::IGEditorDelegate(int32_t nParams) : IEditorDelegate(nParams) {}

IGEditorDelegate::~IGEditorDelegate() {
  DeleteGraphics();
}

// The member is cleared before the delete, so mGraphics never points at a context being destroyed.
void IGEditorDelegate::DeleteGraphics() {
  IGraphics* graphics = mGraphics;
  mGraphics = nullptr;
  IGraphics::Delete(graphics);
}

void* IGEditorDelegate::OpenWindow(void* parent) {
  if (!mGraphics) {
    IGraphics* graphics = ConstructGraphics();
    DeleteGraphics();
    mGraphics = graphics;
    // The saved size is applied only when all three values are nonzero, which follows a
    // CloseWindow of an open editor or an accepted UnserializeEditorSize. A later OpenWindow with
    // a context already open reuses it.
    if (mGraphics && mSavedWidth != 0 && mSavedHeight != 0 && mSavedScale != 0.f)
      mGraphics->Resize(static_cast<int32_t>(mSavedWidth), static_cast<int32_t>(mSavedHeight), mSavedScale,
                        true);
  }
  // Null when no context could be made, for example when no make function is installed.
  return mGraphics ? mGraphics->OpenWindow(parent) : nullptr;
}

void IGEditorDelegate::CloseWindow() {
  // A nested call during OnEditorClosing or the context's own CloseWindow returns at once, so the
  // size is saved and the context deleted only once.
  if (mClosing) return;
  mClosing = true;
  OnEditorClosing();
  if (mGraphics) {
    // The size is read before the context is deleted. OpenWindow and SerializeEditorSize use it
    // while no editor is open.
    mSavedWidth = static_cast<uint32_t>(mGraphics->Width());
    mSavedHeight = static_cast<uint32_t>(mGraphics->Height());
    mSavedScale = mGraphics->GetDrawScale();
    mGraphics->CloseWindow();
    DeleteGraphics();
  }
  mClosing = false;
}

void IGEditorDelegate::ResizeToParentWindow(int32_t width, int32_t height) {
  if (!mGraphics) return;
  const float s = mGraphics->GetWindowScale();
  if (!IsUsableScale(s)) return;
  // The parent's pixel size is divided by the window scale and truncated. Example: 1001 x 600 at
  // scale 2 gives 500 x 300, passed with a scale argument of 1.
  const float w = std::trunc(static_cast<float>(width) / s);
  const float h = std::trunc(static_cast<float>(height) / s);
  mGraphics->Resize(static_cast<int32_t>(w), static_cast<int32_t>(h), 1.f, false);
}

bool IGEditorDelegate::OnKeyDown(const KeyEvent& key) {
  if (!mGraphics) return false;
  float x = 0.f, y = 0.f;
  // x and y start at 0 and are passed to the context with the key. With no editor open the key is
  // reported unhandled.
  mGraphics->GetPointerPosition(x, y);
  return mGraphics->OnKeyDown(x, y, key);
}

bool IGEditorDelegate::OnKeyUp(const KeyEvent& key) {
  if (!mGraphics) return false;
  float x = 0.f, y = 0.f;
  mGraphics->GetPointerPosition(x, y);
  return mGraphics->OnKeyUp(x, y, key);
}

void IGEditorDelegate::DeliverControlValue(int32_t ctrlTag, double normalisedValue) {
  if (!mGraphics) return;
  // Only slot 0 of the tagged control is set; an unknown tag is ignored.
  if (IControl* c = mGraphics->FindControlByTag(ctrlTag)) c->SetValueSilently(normalisedValue, 0);
}

void IGEditorDelegate::DeliverControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize,
                                             const void* data) {
  if (!mGraphics) return;
  if (IControl* c = mGraphics->FindControlByTag(ctrlTag)) c->OnTaggedMessage(msgTag, dataSize, data);
}

void IGEditorDelegate::DeliverMidiToEditor(const TimedMidiEvent& msg) {
  if (mGraphics) {
    for (int32_t i = 0; i < mGraphics->NControls(); ++i) {
      IControl* c = mGraphics->GetControl(i);
      // Every control that wants MIDI gets the message. OnEditorMidiEvent then runs even with no
      // editor open.
      if (c && c->GetWantsMidi()) c->OnMidi(msg);
    }
  }
  OnEditorMidiEvent(msg);
}

void IGEditorDelegate::DeliverParamValueToEditor(int32_t paramIdx, double value, bool normalised) {
  if (!IsValidParamIdx(paramIdx)) return;
  if (mGraphics) {
    // A real value is converted through FractionOfValue, so it is constrained and clamped to [0,
    // 1]. Every slot of every control bound to the index is updated, and OnEditorParamChange runs
    // even when closed.
    const double v = normalised ? value : GetParam(paramIdx)->FractionOfValue(value);
    for (int32_t i = 0; i < mGraphics->NControls(); ++i) {
      IControl* c = mGraphics->GetControl(i);
      if (!c) continue;
      for (int32_t slot = 0; slot < c->NVals(); ++slot)
        if (c->GetBoundParamIndex(slot) == paramIdx) c->SetValueSilently(v, slot);
    }
  }
  OnEditorParamChange(paramIdx, kOriginEditorDelegate);
}

bool IGEditorDelegate::SerializeEditorSize(StateBuffer& chunk) const {
  const uint32_t w = mGraphics ? static_cast<uint32_t>(mGraphics->Width()) : mSavedWidth;
  const uint32_t h = mGraphics ? static_cast<uint32_t>(mGraphics->Height()) : mSavedHeight;
  const float s = mGraphics ? mGraphics->GetDrawScale() : mSavedScale;
  const int32_t start = chunk.Size();
  // The record is 12 bytes. Each append must land at the expected end, and any miss cuts the chunk
  // back to its start so no partial record remains.
  if (chunk.AppendU32(w) != start + 4 || chunk.AppendU32(h) != start + 8 ||
      chunk.AppendF32(s) != start + 12) {
    chunk.Resize(start, true);
    return false;
  }
  return true;
}

int32_t IGEditorDelegate::UnserializeEditorSize(const StateBuffer& chunk, int32_t pos) {
  uint32_t w = 0, h = 0;
  float s = 0.f;
  pos = chunk.ReadU32(w, pos);
  if (pos >= 0) pos = chunk.ReadU32(h, pos);
  if (pos >= 0) pos = chunk.ReadF32(s, pos);
  // The first failed read skips the others.
  if (pos < 0) return -1;
  // A stored size the editor cannot take is ignored rather than applied.
  const bool widthOk = w >= static_cast<uint32_t>(std::max(GetMinWidth(), 0)) &&
                       w <= static_cast<uint32_t>(std::max(GetMaxWidth(), 0));
  const bool heightOk = h >= static_cast<uint32_t>(std::max(GetMinHeight(), 0)) &&
                        h <= static_cast<uint32_t>(std::max(GetMaxHeight(), 0));
  // A rejected record still returns the position after it, so the caller keeps reading the chunk.
  if (!widthOk || !heightOk || !IsUsableScale(s)) return pos;
  // An open editor is resized at once; a closed one keeps the size for the next OpenWindow.
  if (mGraphics) {
    mGraphics->Resize(static_cast<int32_t>(w), static_cast<int32_t>(h), s, true);
  } else {
    mSavedWidth = w;
    mSavedHeight = h;
    mSavedScale = s;
  }
  return pos;
}

void IGEditorDelegate::SetScreenScale(float scale) {
  if (mGraphics) mGraphics->SetScreenScale(scale);
}

IGraphics* IGEditorDelegate::ConstructGraphics() {
  return mMakeGraphicsFunc ? mMakeGraphicsFunc() : nullptr;
}

void IGEditorDelegate::PopulateEditor(IGraphics* graphics) {
  if (mLayoutFunc) mLayoutFunc(graphics);
}

} // namespace igraphics
} // namespace ifx
