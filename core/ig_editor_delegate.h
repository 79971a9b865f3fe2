// Editor delegate that owns one graphics context while the editor is open.
//
// The plug-in installs two functions: one that makes the graphics context and one that lays
// the controls out. OpenWindow makes the context (restoring the size the last editor closed
// with); CloseWindow saves that size and deletes the context with its controls.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/editor_delegate.h"

namespace ifx {
namespace igraphics {

class IGraphics;

class IGEditorDelegate : public IEditorDelegate {
public:
  using MakeGraphicsFunc = std::function<IGraphics*()>;
  using LayoutFunc = std::function<void(IGraphics*)>;

  explicit IGEditorDelegate(int32_t nParams);
  ~IGEditorDelegate() override;

  void* OpenWindow(void* parent) override;
  void CloseWindow() override;
  void ResizeToParentWindow(int32_t width, int32_t height) override;

  bool OnKeyDown(const KeyEvent& key) override;
  bool OnKeyUp(const KeyEvent& key) override;

  void DeliverControlValue(int32_t ctrlTag, double normalisedValue) override;
  void DeliverControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize, const void* data) override;
  void DeliverMidiToEditor(const TimedMidiEvent& msg) override;
  void DeliverParamValueToEditor(int32_t paramIdx, double value, bool normalised) override;

  // Width (u32), height (u32), scale (f32) of the open editor, else of the saved size.
  bool SerializeEditorSize(StateBuffer& chunk) const override;
  // Reads what SerializeEditorSize wrote; returns the position after it or -1 when short.
  // Sizes outside the limits and scales that are not finite and above 0 are ignored.
  int32_t UnserializeEditorSize(const StateBuffer& chunk, int32_t pos) override;
  void SetScreenScale(float scale) override;

  virtual IGraphics* ConstructGraphics();
  virtual void PopulateEditor(IGraphics* graphics);

  void SetMakeGraphicsFunc(MakeGraphicsFunc func) { mMakeGraphicsFunc = std::move(func); }
  void SetLayoutFunc(LayoutFunc func) { mLayoutFunc = std::move(func); }

  // The open graphics context, or null.
  IGraphics* GetUI() const { return mGraphics; }
  uint32_t GetSavedWidth() const { return mSavedWidth; }
  uint32_t GetSavedHeight() const { return mSavedHeight; }
  float GetSavedScale() const { return mSavedScale; }

private:
  void DeleteGraphics();

  MakeGraphicsFunc mMakeGraphicsFunc;
  LayoutFunc mLayoutFunc;
  IGraphics* mGraphics = nullptr;
  uint32_t mSavedWidth = 0;
  uint32_t mSavedHeight = 0;
  float mSavedScale = 0.f;
  bool mClosing = false;
};

} // namespace igraphics
} // namespace ifx
