// EQGraph: the editor's large graph. Shows the measured input and output spectra (dBFS), the
// engine's static and current wet-EQ curves, a target curve computed here from the current
// parameters, and one node per enabled band; nodes are dragged for frequency and gain, the
// wheel shapes Q, a double-click resets a node's gain or adds a band on empty ground, and the
// square handle of a dynamic band drags its Range.
//
// Plot area 70, 169, 1013, 423 (editor units); frequency on a log axis from 20 Hz to
// min(0.49 x rate, 20 kHz); EQ gain on +/- GraphRangeDb; spectra on -96..0 dBFS.
// Host edits of a drag are opened at mouse down and closed at mouse up, at the next press,
// on pointer cancel and on destruction; intermediate values go through SetParamFromEditor
// without a gesture. UI thread only; the engine is read through snapshot copies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/icontrol.h"
#include "plugin/dsp/engine.h"
#include "plugin/dsp/response.h"
#include "plugin/editor/view_state.h"
#include "plugin/param_table.h"

namespace qn {

class Quilloran;

class EQGraph : public ifx::igraphics::IControl {
public:
  static constexpr float kPlotLeft = 70.f, kPlotRight = 1013.f, kPlotTop = 169.f, kPlotBottom = 423.f;

  EQGraph(const ifx::igraphics::Rect& bounds, Quilloran& plugin, std::shared_ptr<ViewState> view);
  ~EQGraph() override;

  void OnMouseDown(float x, float y, const ifx::igraphics::PointerModifiers& mod) override;
  void OnMouseUp(float x, float y, const ifx::igraphics::PointerModifiers& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY,
                   const ifx::igraphics::PointerModifiers& mod) override;
  void OnPointerDoubleClick(float x, float y, const ifx::igraphics::PointerModifiers& mod) override;
  void OnMouseWheel(float x, float y, const ifx::igraphics::PointerModifiers& mod, float delta) override;
  bool OnKeyDown(float x, float y, const ifx::igraphics::KeyEvent& key) override;
  void OnMouseOver(float x, float y, const ifx::igraphics::PointerModifiers& mod) override;
  void ReleaseEditGestures() override; // pointer cancel
  void Draw(ifx::igraphics::IGraphics& g) override;
  // Once per frame: copies the engine snapshot and updates the target curve. Dirty when what it
  // would draw differs from what the last frame was collected from: the snapshot's curves, band
  // gains or rate, a parameter value, the selected band or the target curve (or when marked).
  bool IsDirty() const override;

  // ---- Coordinate mapping (from the last snapshot's rate and the current Graph Range) ----
  double DisplayRate() const;
  double MaxFrequency() const;
  float FreqToX(double f) const;
  double XToFreq(float x) const;
  float DbToY(double db) const;
  double YToDb(float y) const;
  static float SpectrumY(float levelDb);
  static float PointX(int i) { return kPlotLeft + (kPlotRight - kPlotLeft) * static_cast<float>(i) / 255.f; }
  double PointFrequency(int i) const;

  // Enabled band whose node is nearest and within 16 units (the lower slot on a tie), or -1.
  int32_t FindNodeAt(float x, float y) const;
  float NodeGainDb(int32_t band) const;
  bool HasRangeHandle(int32_t band) const;
  void RangeHandlePosition(float& x, float& y) const;

  // Closes every host edit this graph opened, in order, and ends any drag.
  void EndParamGestures();
  // Recomputes the target curve when the values or the rate changed (in linear phase at most
  // every 100 ms unless forced).
  void UpdateTargetCurve(bool force) const;

  bool TargetValid() const { return mTargetValid; }
  const float* TargetCurve() const { return mTarget.data(); }
  const EngineSnapshot& Snapshot() const { return mSnapshot; }
  const std::vector<int32_t>& PendingGestures() const { return mPendingGestures; }
  bool IsDragging() const { return mDragging; }
  ViewState& GetViewState() const { return *mView; }

private:
  void BeginParamGesture(int32_t index);
  void MarkAllDirty();
  void DrawGrid(ifx::igraphics::IGraphics& g, float range, double fMax);
  void DrawSpectrum(ifx::igraphics::IGraphics& g, const float* values, const ifx::igraphics::Color& color);
  void DrawResponseCurve(ifx::igraphics::IGraphics& g, const float* values,
                         const ifx::igraphics::Color& color, float width);
  void DrawNodes(ifx::igraphics::IGraphics& g, const ParamSet& values, float scale);

  Quilloran& mPlugin;
  std::shared_ptr<ViewState> mView;

  mutable EngineSnapshot mSnapshot{};
  // What the last collected frame showed, besides the snapshot.
  mutable ParamSet mDrawnValues{};
  mutable uint32_t mDrawnBand = 0;
  mutable int64_t mDrawnTargetTimeNs = 0;
  mutable bool mCollected = false;
  std::vector<int32_t> mPendingGestures;

  mutable std::array<float, kCurvePoints> mTarget{};
  mutable ParamSet mTargetInputs{};
  mutable double mTargetRate = 0.0;
  mutable bool mTargetValid = false;
  mutable int64_t mTargetTimeNs = 0;
  mutable std::unique_ptr<ResponseScratch> mScratch;

  bool mDragging = false;
  bool mDraggingRange = false;
  int32_t mDragBand = 0; // the band pressed: fixed for the whole drag, whatever gets selected meanwhile
  float mDragStartX = 0.f, mDragStartY = 0.f;
  // The band's values at the press, kept whole: an axis the pointer leaves alone gets them back.
  double mStartFrequency = 1000.0, mStartGain = 0.0, mStartRange = 6.0;
};

} // namespace qn
