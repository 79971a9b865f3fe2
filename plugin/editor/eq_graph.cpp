/*
 * Draws and edits the EQ graph: a log-frequency, dB plot of the engine's spectrum and response
 * curves with one node per enabled band. IsDirty runs each frame, pulling the engine snapshot and
 * the current parameter values into cached members that Draw then reads, and refreshes a target
 * response curve computed from the parameters; in linear-phase mode that refresh is throttled.
 * Pointer, wheel and key handlers edit band parameters through SetParamFromEditor. A drag opens
 * host gestures with BeginParamGesture; each press, release and double-click closes them with
 * EndParamGestures first, and the destructor closes any still open. The shared ViewState supplies
 * the selected band and takes help text.
 */
#include "plugin/editor/eq_graph.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/param.h"
#include "core/text_format.h"
#include "graphics/igraphics.h"
#include "graphics/key_codes.h"
#include "plugin/editor/editing_actions.h"
#include "plugin/editor/help_texts.h"
#include "plugin/editor/value_text.h"
#include "plugin/quilloran.h"

namespace qn {

using namespace ifx::igraphics;

namespace {

// kMidY is the plot y of 0 dB and kHalfHeight the pixels from there to plus or minus the graph
// range; with a 12 dB range, +12 dB sits at y 169 and -12 dB at y 423.
constexpr float kMidY = 296.f;       // 0 dB
constexpr float kHalfHeight = 127.f; // +/- range
// A gain scale below this counts as zero: nodes then get no gain drag or range handle, and a drag
// divides by this instead.
constexpr float kMinScale = 0.0001f;
// 100 ms: the shortest gap between target-curve refreshes in linear-phase mode.
constexpr int64_t kLinearTargetPeriodNs = 100000000;

const Color kZeroLine(255, 90, 106, 109);
const Color kTargetColor(215, 181, 153, 226);

Color WithAlpha(const Color& c, int32_t a) {
  // Color takes alpha first.
  return Color(a, c.R, c.G, c.B);
}

double Clamp(double v, double lo, double hi) {
  return std::min(std::max(v, lo), hi);
}

// A value that cannot be drawn counts as 0.
double Finite(double v) {
  return std::isfinite(v) ? v : 0.0;
}

// A key's edit with its own gesture; one that leaves the value where it is (against the end of
// its range, Home at 0 dB) tells the host nothing.
void KeyEdit(Quilloran& plugin, int32_t index, double value) {
  const ifx::IParam* p = plugin.GetParam(index);
  // Comparing the constrained value means a step past the end of the range, which would clamp back
  // to the current value, sends nothing.
  if (p && p->Constrain(value) != ParamValue(plugin, index)) SetParamFromEditor(plugin, index, value, true);
}

int64_t NowNs() {
  // steady_clock is monotonic, so throttle intervals stay valid when the wall clock changes.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Text(IGraphics& g, const char* str, const Rect& r, float size, HAlign align, const Color& c) {
  g.DrawText(EditorTextStyle(size, align, c), str, r);
}

} // namespace

EQGraph::EQGraph(const Rect& bounds, Quilloran& plugin, std::shared_ptr<ViewState> view)
    : IControl(bounds), mPlugin(plugin), mView(std::move(view)) {
  // Mapping uses 48 kHz until IsDirty copies the first engine snapshot.
  mSnapshot.sampleRate = 48000.0;
  SetTooltip(help::kGraphTooltip);
}

EQGraph::~EQGraph() {
  // Ends any gesture still open when the graph is destroyed mid-drag, so the host gets an end for
  // every begin.
  EndParamGestures();
}

// =============================================================================================
// Mapping

double EQGraph::DisplayRate() const {
  const double rate = mSnapshot.sampleRate;
  // A rate that is not finite or is below 8 kHz is drawn as 48 kHz.
  return (std::isfinite(rate) && rate >= 8000.0) ? rate : 48000.0;
}

double EQGraph::MaxFrequency() const {
  // The axis ends at 0.49 of the rate, capped at 20 kHz: at 44.1 kHz the cap applies, at 32 kHz
  // the top is 15680 Hz.
  return std::min(0.49 * DisplayRate(), 20000.0);
}

float EQGraph::FreqToX(double f) const {
  // t = ln(f / 20) / ln(fMax / 20); with fMax 20 kHz, about 632 Hz gives t = 0.5, the middle of
  // the plot, and frequencies outside 20 Hz..fMax are pinned to the plot's edges.
  const double t = std::log(std::fmax(f, 20.0) / 20.0) / std::log(MaxFrequency() / 20.0);
  return static_cast<float>(kPlotLeft + (kPlotRight - kPlotLeft) * Clamp(t, 0.0, 1.0));
}

double EQGraph::XToFreq(float x) const {
  const double t = Clamp((static_cast<double>(x) - kPlotLeft) / (kPlotRight - kPlotLeft), 0.0, 1.0);
  // A non-finite x makes t NaN, which Clamp passes through, so it is mapped to t = 0, giving 20
  // Hz.
  return 20.0 * std::pow(MaxFrequency() / 20.0, std::isfinite(t) ? t : 0.0);
}

float EQGraph::DbToY(double db) const {
  // GraphRangeDb is the half-span: values beyond it draw at the top or bottom edge, and non-finite
  // values draw at 0 dB.
  const double range = GraphRangeDb(mPlugin);
  return static_cast<float>(kMidY - kHalfHeight * Clamp(Finite(db) / range, -1.0, 1.0));
}

double EQGraph::YToDb(float y) const {
  const double range = GraphRangeDb(mPlugin);
  return Clamp(range * (kMidY - Finite(y)) / kHalfHeight, -range, range);
}

float EQGraph::SpectrumY(float levelDb) {
  const double v = std::isfinite(levelDb) ? levelDb : -120.0;
  // The spectrum has its own fixed scale of -96..0 dB over 254 px up from the plot bottom,
  // whatever the graph range; non-finite levels are treated as -120 and sit on the bottom.
  return static_cast<float>(kPlotBottom - 254.0 * Clamp((v + 96.0) / 96.0, 0.0, 1.0));
}

double EQGraph::PointFrequency(int i) const {
  // Point i sits at fraction i / 255 of the log axis, so point 0 is 20 Hz and point 255 is
  // MaxFrequency.
  return 20.0 * std::pow(MaxFrequency() / 20.0, i / 255.0);
}

// =============================================================================================
// Nodes

float EQGraph::NodeGainDb(int32_t band) const {
  const int type = static_cast<int>(ParamValue(mPlugin, BandParam(band, kBandType)));
  // Bands whose type has no gain draw at 0 dB; others draw their gain times the global gain scale.
  if (!IsGainTypeFilter(type)) return 0.f;
  return static_cast<float>(GainScaleFactor(mPlugin) * ParamValue(mPlugin, BandParam(band, kBandGain)));
}

bool EQGraph::HasRangeHandle(int32_t band) const {
  // The handle exists only for a valid band that is enabled, dynamic and of a gain type.
  if (band < 0 || band >= kBandCount) return false;
  return ParamValue(mPlugin, BandParam(band, kBandEnabled)) >= 0.5 &&
         ParamValue(mPlugin, BandParam(band, kBandDynamic)) >= 0.5 &&
         IsGainTypeFilter(static_cast<int>(ParamValue(mPlugin, BandParam(band, kBandType))));
}

void EQGraph::RangeHandlePosition(float& x, float& y) const {
  const int32_t s = static_cast<int32_t>(mView->band);
  // Direction at or above 0.5 puts the handle range dB above the node's gain, otherwise below; x
  // is offset 17 px right of the node so the two do not overlap.
  const double sign = ParamValue(mPlugin, BandParam(s, kBandDirection)) >= 0.5 ? 1.0 : -1.0;
  x = FreqToX(ParamValue(mPlugin, BandParam(s, kBandFrequency))) + 17.f;
  y = DbToY(NodeGainDb(s) + sign * ParamValue(mPlugin, BandParam(s, kBandRange)) * GainScaleFactor(mPlugin));
}

int32_t EQGraph::FindNodeAt(float x, float y) const {
  int32_t best = -1;
  // 256 is a squared distance, so only nodes within 16 px count; the strict comparison keeps the
  // lower band on a tie.
  float bestDistance = 256.f;
  for (int32_t b = 0; b < kBandCount; ++b) {
    if (ParamValue(mPlugin, BandParam(b, kBandEnabled)) < 0.5) continue;
    const float dx = FreqToX(ParamValue(mPlugin, BandParam(b, kBandFrequency))) - x;
    const float dy = DbToY(NodeGainDb(b)) - y;
    const float d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = b;
    }
  }
  return best;
}

// =============================================================================================
// Gestures

void EQGraph::BeginParamGesture(int32_t index) {
  mPlugin.NotifyHostEditBegin(index);
  // The list lets EndParamGestures end exactly what was begun; a node drag holds one or two
  // entries, and OnMouseDrag reads two as "gain is being dragged".
  mPendingGestures.push_back(index);
}

void EQGraph::EndParamGestures() {
  for (int32_t index : mPendingGestures)
    mPlugin.NotifyHostEditEnd(index);
  mPendingGestures.clear();
  // Also ends any drag, so a later drag event does nothing until a new press.
  mDragging = false;
  mDraggingRange = false;
}

void EQGraph::ReleaseEditGestures() {
  EndParamGestures();
}

void EQGraph::MarkAllDirty() {
  // Marks the whole UI because a graph edit also changes the values shown by other controls.
  if (IGraphics* g = GetUI()) g->MarkAllDirty();
  SetDirty(false);
}

// =============================================================================================
// Target curve

void EQGraph::UpdateTargetCurve(bool force) const {
  const ParamSet values = mPlugin.GetCurrentValues();
  const double rate = DisplayRate();
  // Skips work while the parameter values and display rate match the last computation.
  if (mTargetValid && values == mTargetInputs && rate == mTargetRate) return;
  const int64_t now = NowNs();
  // In linear-phase mode the curve is recomputed at most every 100 ms unless forced, since it is
  // only a target drawn while dragging.
  if (values[kPhase] > 0.5f && !force && mTargetValid && now - mTargetTimeNs < kLinearTargetPeriodNs) return;

  // Created on first use and shared with Draw's per-band curve.
  if (!mScratch) mScratch.reset(new ResponseScratch());
  for (int i = 0; i < kCurvePoints; ++i) {
    const float db =
        GetEqResponseDb(*mScratch, static_cast<float>(PointFrequency(i)), values.data(), rate, 0);
    mTarget[i] = std::isfinite(db) ? db : 0.f;
  }
  mTargetInputs = values;
  mTargetRate = rate;
  mTargetValid = true;
  mTargetTimeNs = now;
}

namespace {

// The parts of a snapshot the graph draws (the detector levels and side-chain flags it does not).
bool SameDrawnSnapshot(const EngineSnapshot& a, const EngineSnapshot& b) {
  // Compares bit patterns, so NaN equals an identical NaN while 0 and -0 differ.
  return std::memcmp(a.spectrum, b.spectrum, sizeof(a.spectrum)) == 0 &&
         std::memcmp(a.bandGainDb, b.bandGainDb, sizeof(a.bandGainDb)) == 0 &&
         std::memcmp(&a.sampleRate, &b.sampleRate, sizeof(a.sampleRate)) == 0;
}

} // namespace

bool EQGraph::IsDirty() const {
  EngineSnapshot snapshot;
  mPlugin.GetEngine().GetSnapshot(snapshot);
  const ParamSet values = mPlugin.GetCurrentValues();
  // Redraw when this is the first poll, the drawn snapshot, the selected band or any parameter's
  // bits changed.
  bool changed = !mCollected || !SameDrawnSnapshot(snapshot, mSnapshot) || mView->band != mDrawnBand ||
                 std::memcmp(values.data(), mDrawnValues.data(), sizeof(float) * values.size()) != 0;
  // Draw reads what is stored here, so IsDirty has to run before Draw for Draw to show fresh data.
  mSnapshot = snapshot;
  UpdateTargetCurve(false);
  // A refreshed target curve also needs a redraw even when nothing else changed.
  changed = changed || mTargetTimeNs != mDrawnTargetTimeNs;
  mDrawnValues = values;
  mDrawnBand = mView->band;
  mDrawnTargetTimeNs = mTargetTimeNs;
  mCollected = true;
  return changed || IControl::IsDirty();
}

// =============================================================================================
// Pointer and keys

void EQGraph::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  // Closes gestures left from an earlier press before anything else; a press with any button but
  // the left does nothing more.
  EndParamGestures();
  if (!mod.L) return;

  const int32_t s = static_cast<int32_t>(mView->band);
  const float scale = GainScaleFactor(mPlugin);
  // The range handle takes precedence: a press within 12 px of it on both axes grabs it even over
  // a node.
  if (HasRangeHandle(s) && scale > kMinScale) {
    float hx = 0.f, hy = 0.f;
    RangeHandlePosition(hx, hy);
    if (std::fabs(x - hx) <= 12.f && std::fabs(y - hy) <= 12.f) {
      mDragging = true;
      mDraggingRange = true;
      mDragBand = s;
      mDragStartY = y;
      mStartRange = ParamValue(mPlugin, BandParam(s, kBandRange));
      BeginParamGesture(BandParam(s, kBandRange));
      mView->SetHelp(help::kRangeGrabbedTitle, ParamHelpText(BandParam(s, kBandRange)));
      return;
    }
  }

  // A press on empty plot selects nothing and starts no drag.
  const int32_t b = FindNodeAt(x, y);
  if (b < 0) return;
  SelectBand(*mView, GetUI(), b);
  mDragging = true;
  mDragBand = b;
  mDragStartX = x;
  mDragStartY = y;
  mStartFrequency = ParamValue(mPlugin, BandParam(b, kBandFrequency));
  mStartGain = ParamValue(mPlugin, BandParam(b, kBandGain));
  BeginParamGesture(BandParam(b, kBandFrequency));
  // Gain gets a gesture only for gain types with a usable scale; otherwise only frequency moves.
  if (IsGainTypeFilter(static_cast<int>(ParamValue(mPlugin, BandParam(b, kBandType)))) && scale > kMinScale)
    BeginParamGesture(BandParam(b, kBandGain));
  mView->SetHelp(help::kNodeGrabbedTitle, help::kNodeGrabbedText);
}

void EQGraph::OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) {
  if (!mDragging) return;
  // Shift makes the drag ten times finer.
  const double k = mod.S ? 0.1 : 1.0;
  const double scale = std::max<double>(GainScaleFactor(mPlugin), kMinScale);
  const int32_t s = mDragBand;

  if (mDraggingRange) {
    const double sign = ParamValue(mPlugin, BandParam(s, kBandDirection)) >= 0.5 ? 1.0 : -1.0;
    // Moving up raises range when the handle sits above the node; per pixel it moves graph range /
    // kHalfHeight dB divided by the scale, so with a 12 dB range and scale 1, 127 px up adds 12
    // dB.
    const double range =
        mStartRange - GraphRangeDb(mPlugin) * (y - mDragStartY) * sign * k / kHalfHeight / scale;
    // The result is kept within 0..24 dB.
    SetParamFromEditor(mPlugin, BandParam(s, kBandRange), Clamp(range, 0.0, 24.0), false);
  } else {
    // Only an axis the pointer moved on changes, from its value at the press: a node drawn
    // clamped at an edge of the graph keeps its value on the other axis (and gets it back
    // when the pointer returns to that axis's start).
    auto set = [&](int field, bool moved, double value, double start) {
      const int32_t index = BandParam(s, field);
      if (moved)
        SetParamFromEditor(mPlugin, index, value, false);
      else if (ParamValue(mPlugin, index) != start)
        SetParamFromEditor(mPlugin, index, start, false);
    };
    set(kBandFrequency, x != mDragStartX,
        XToFreq(static_cast<float>((x - mDragStartX) * k + FreqToX(mStartFrequency))), mStartFrequency);
    // Two pending gestures means the press also began a gain gesture.
    if (mPendingGestures.size() == 2) {
      // The drawn dB is divided by the scale to get the parameter's unscaled gain, then kept
      // within plus or minus 24.
      const double gain =
          YToDb(static_cast<float>((y - mDragStartY) * k + DbToY(scale * mStartGain))) / scale;
      set(kBandGain, y != mDragStartY, Clamp(gain, -24.0, 24.0), mStartGain);
    }
  }
  MarkAllDirty();
}

void EQGraph::OnMouseUp(float x, float y, const PointerModifiers& mod) {
  EndParamGestures();
  // Forced so the throttled linear-phase target shows the final values once the drag ends.
  UpdateTargetCurve(true);
  SetDirty(false);
}

void EQGraph::OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) {
  EndParamGestures();
  const int32_t b = FindNodeAt(x, y);
  // On a node, double-click resets a gain-type band to 0 dB as one edit; off a node but inside the
  // plot it adds a band at the pointer's frequency and gain.
  if (b >= 0) {
    SelectBand(*mView, GetUI(), b);
    if (IsGainTypeFilter(static_cast<int>(ParamValue(mPlugin, BandParam(b, kBandType)))))
      SetParamFromEditor(mPlugin, BandParam(b, kBandGain), 0.0, true);
    MarkAllDirty();
    return;
  }
  if (x >= kPlotLeft && x < kPlotRight && y >= kPlotTop && y < kPlotBottom) {
    const double scale = GainScaleFactor(mPlugin);
    // The gain is 0 when the scale is near zero, since dividing by it would be meaningless.
    const double gain = scale > kMinScale ? Clamp(YToDb(y) / scale, -24.0, 24.0) : 0.0;
    AddBand(mPlugin, *mView, GetUI(), XToFreq(x), gain);
    SetDirty(false);
  }
}

void EQGraph::OnMouseWheel(float x, float y, const PointerModifiers& mod, float delta) {
  int32_t b = FindNodeAt(x, y);
  // Over no node the wheel acts on the selected band.
  if (b < 0) b = static_cast<int32_t>(mView->band);
  SelectBand(*mView, GetUI(), b);
  const int32_t qIndex = BandParam(static_cast<int32_t>(mView->band), kBandQ);
  const ifx::IParam* qParam = mPlugin.GetParam(qIndex);
  // The band is selected even when Q cannot be changed.
  if (!qParam || IsParamInactive(mPlugin, qIndex) || !std::isfinite(delta)) return;
  const double current = ParamValue(mPlugin, qIndex);
  // Q is multiplied by exp(delta * 0.12), so one notch of 1 gives about x1.13 and Shift's 0.015
  // about x1.015.
  const double q = qParam->Constrain(current * std::exp(delta * (mod.S ? 0.015 : 0.12)));
  // A turn against the end of Q's range tells the host nothing.
  if (q != current) SetParamFromEditor(mPlugin, qIndex, q, true);
  mView->SetHelp(help::kWheelQTitle, ParamHelpText(qIndex));
  MarkAllDirty();
}

bool EQGraph::OnKeyDown(float x, float y, const KeyEvent& key) {
  // Every key acts on the selected band.
  const int32_t s = static_cast<int32_t>(mView->band);
  const int32_t gain = BandParam(s, kBandGain);
  const int32_t freq = BandParam(s, kBandFrequency);
  switch (key.vk) {
  case kVkBack:
  case kVkDelete: DeleteBand(mPlugin, *mView, GetUI()); return true;
  case kVkHome:
    KeyEdit(mPlugin, gain, 0.0);
    MarkAllDirty();
    return true;
  case kVkUp:
  case kVkDown: {
    if (IsParamInactive(mPlugin, gain)) return true;
    // Steps are in the parameter's unscaled dB: 0.5, or 0.1 with Shift.
    const double step = (key.S ? 0.1 : 0.5) * (key.vk == kVkUp ? 1.0 : -1.0);
    KeyEdit(mPlugin, gain, ParamValue(mPlugin, gain) + step);
    MarkAllDirty();
    return true;
  }
  case kVkRight:
  case kVkLeft: {
    if (IsParamInactive(mPlugin, freq)) return true;
    // Frequency is multiplied by exp(0.02), about 2% per press, or about 0.2% with Shift.
    const double step = (key.S ? 0.002 : 0.02) * (key.vk == kVkRight ? 1.0 : -1.0);
    KeyEdit(mPlugin, freq, ParamValue(mPlugin, freq) * std::exp(step));
    MarkAllDirty();
    return true;
  }
  default: return false;
  }
}

void EQGraph::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  // On entry only: moving over the graph must not wipe the feedback it shows.
  if (!GetMouseIsOver()) mView->SetHelp(help::kGraphTitle, help::kGraphText);
  IControl::OnMouseOver(x, y, mod);
}

// =============================================================================================
// Drawing

void EQGraph::DrawGrid(IGraphics& g, float range, double fMax) {
  char label[32];
  // Five lines at -range, -range/2, 0, +range/2 and +range; with 12 dB they are labelled -12, -6,
  // +0, +6 and +12.
  for (int k = -2; k <= 2; ++k) {
    const float db = k * range / 2.f;
    const float y = DbToY(db);
    g.DrawLine(k == 0 ? kZeroLine : palette::kGrid, kPlotLeft, y, kPlotRight, y, nullptr, 1.f);
    std::snprintf(label, sizeof(label), "%+.0f", db);
    Text(g, label, Rect(37.f, y - 9.f, 65.f, y + 9.f), 11.f, HAlign::Far, palette::kMuted);
  }

  static const double kGridFrequencies[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  for (double f : kGridFrequencies) {
    // Lines above the axis top are skipped; the 0.1 tolerance keeps the 20 kHz line when fMax is
    // exactly 20 kHz.
    if (f > fMax + 0.1) continue;
    const float x = FreqToX(f);
    g.DrawLine(palette::kGrid, x, kPlotTop, x, kPlotBottom, nullptr, 1.f);
    if (f >= 1000.0)
      std::snprintf(label, sizeof(label), "%.0fk", f / 1000.0);
    else
      std::snprintf(label, sizeof(label), "%.0f", f);
    Text(g, label, Rect(x - 22.f, 427.f, x + 22.f, 445.f), 11.f, HAlign::Center, palette::kMuted);
  }

  Text(g, "EQ dB", Rect(36.f, 147.f, 69.f, 168.f), 10.f, HAlign::Near, palette::kAmber);
  Text(g, "FFT", Rect(1016.f, 147.f, 1048.f, 168.f), 10.f, HAlign::Far, palette::kBlue);
  // Labels the spectrum's own dB scale on the right side.
  for (int level : {-96, -72, -48, -24, 0}) {
    const float y = SpectrumY(static_cast<float>(level));
    std::snprintf(label, sizeof(label), "%d", level);
    Text(g, label, Rect(1017.f, y - 9.f, 1047.f, y + 9.f), 10.f, HAlign::Far, palette::kMuted);
  }
}

void EQGraph::DrawSpectrum(IGraphics& g, const float* values, const Color& color) {
  bool allZero = true, anyVisible = false;
  for (int i = 0; i < kCurvePoints; ++i) {
    allZero = allZero && values[i] == 0.f;
    anyVisible = anyVisible || (std::isfinite(values[i]) && values[i] > -96.f);
  }
  // All-zero data means no analysis yet, and nothing above -96 would only draw along the bottom.
  if (allZero || !anyVisible) return;

  // First a filled area closed down to the plot bottom, then its outline stroked on top.
  g.PathBegin();
  g.PathMoveTo(kPlotLeft, kPlotBottom);
  for (int i = 0; i < kCurvePoints; ++i)
    g.PathLineTo(PointX(i), SpectrumY(values[i]));
  g.PathLineTo(kPlotRight, kPlotBottom);
  g.PathClose();
  g.PathFill(color);

  g.PathBegin();
  g.PathMoveTo(PointX(0), SpectrumY(values[0]));
  for (int i = 1; i < kCurvePoints; ++i)
    g.PathLineTo(PointX(i), SpectrumY(values[i]));
  g.PathStroke(color, 1.f);
}

void EQGraph::DrawResponseCurve(IGraphics& g, const float* values, const Color& color, float width) {
  g.PathBegin();
  g.PathMoveTo(PointX(0), DbToY(values[0]));
  for (int i = 1; i < kCurvePoints; ++i)
    g.PathLineTo(PointX(i), DbToY(values[i]));
  g.PathStroke(color, width);
}

void EQGraph::DrawNodes(IGraphics& g, const ParamSet& values, float scale) {
  const int32_t selected = static_cast<int32_t>(mView->band);
  char label[12];
  for (int32_t b = 0; b < kBandCount; ++b) {
    if (values[BandParam(b, kBandEnabled)] < 0.5f) continue;
    const Color& color = BandColor(b);
    const float x = FreqToX(values[BandParam(b, kBandFrequency)]);
    const float y = DbToY(NodeGainDb(b));
    const bool gainType = IsGainTypeFilter(static_cast<int>(values[BandParam(b, kBandType)]));
    if (values[BandParam(b, kBandDynamic)] >= 0.5f && gainType) {
      const double dyn = Finite(mSnapshot.bandGainDb[b]);
      const float y2 = DbToY(scale * values[BandParam(b, kBandGain)] + dyn);
      g.DrawLine(color, x, y, x, y2, nullptr, 2.f);
      g.FillCircle(color, x, y2, 2.5f);
    }
    const bool isSelected = b == selected;
    if (isSelected) g.DrawCircle(WithAlpha(color, 100), x, y, 13.f, nullptr, 2.f);
    g.FillCircle(isSelected ? color : palette::kPanel, x, y, 9.f);
    g.DrawCircle(color, x, y, 9.f, nullptr, 1.5f);
    std::snprintf(label, sizeof(label), "%d", b + 1);
    Text(g, label, Rect(x - 10.f, y - 10.f, x + 10.f, y + 10.f), 10.f, HAlign::Center,
         isSelected ? palette::kPanel : palette::kText);
  }
}

void EQGraph::Draw(IGraphics& g) {
  const ParamSet values = mPlugin.GetCurrentValues();
  const float range = GraphRangeDb(mPlugin);
  const float scale = GainScaleFactor(mPlugin);
  const double fMax = MaxFrequency();
  const double rate = DisplayRate();
  // Clamping keeps an out-of-range selection from indexing past the last band.
  const int32_t s = static_cast<int32_t>(std::min<uint32_t>(mView->band, kBandCount - 1));
  const Color& bandColor = BandColor(s);

  DrawGrid(g, range, fMax);

  if (values[kAnalyzer] >= 0.5f) {
    DrawSpectrum(g, mSnapshot.spectrum[kCurveInput], WithAlpha(palette::kBlue, 140));
    DrawSpectrum(g, mSnapshot.spectrum[kCurveOutput], WithAlpha(palette::kTeal, 160));
  }

  // The selected band's own curve is drawn faintly only when kPhase is below 0.5 and that band is
  // enabled.
  if (values[kPhase] < 0.5f && values[BandParam(s, kBandEnabled)] >= 0.5f) {
    if (!mScratch) mScratch.reset(new ResponseScratch());
    g.PathBegin();
    for (int i = 0; i < kCurvePoints; ++i) {
      const float db = GetBandResponseDb(*mScratch, static_cast<float>(PointFrequency(i)), values.data(),
                                         rate, static_cast<unsigned>(s), 0);
      if (i == 0)
        g.PathMoveTo(PointX(i), DbToY(db));
      else
        g.PathLineTo(PointX(i), DbToY(db));
    }
    g.PathStroke(WithAlpha(bandColor, 60), 1.f);
  }

  // Both curves come precomputed in the engine snapshot, in graph dB.
  DrawResponseCurve(g, mSnapshot.spectrum[kCurveStatic], WithAlpha(palette::kAmber, 190), 1.5f);
  DrawResponseCurve(g, mSnapshot.spectrum[kCurveCurrent], palette::kTeal, 2.5f);

  // The target is drawn only when it was computed with the current phase setting.
  if (mTargetValid && mTargetInputs[kPhase] == values[kPhase]) {
    // Dashed: three segments drawn, three skipped.
    g.PathBegin();
    // Segment i is drawn when (i / 3) is even, starting a new subpath after a gap: segments 1..2
    // are drawn, 3..5 skipped, 6..8 drawn from a move to point 5, 9..11 skipped, and so on.
    for (int i = 1; i < kCurvePoints; ++i) {
      if ((i / 3) % 2 != 0) continue;
      if (i == 1 || ((i - 1) / 3) % 2 != 0) g.PathMoveTo(PointX(i - 1), DbToY(mTarget[i - 1]));
      g.PathLineTo(PointX(i), DbToY(mTarget[i]));
    }
    g.PathStroke(kTargetColor, 1.8f);
  }

  if (HasRangeHandle(s)) {
    float hx = 0.f, hy = 0.f;
    RangeHandlePosition(hx, hy);
    const float nx = FreqToX(values[BandParam(s, kBandFrequency)]);
    const float ny = DbToY(NodeGainDb(s));
    g.DrawLine(WithAlpha(bandColor, 100), nx, ny, hx, hy, nullptr, 1.f);
    const Rect square(hx - 5.f, hy - 5.f, hx + 5.f, hy + 5.f);
    g.FillRect(palette::kPanel, square);
    g.DrawRect(bandColor, square, nullptr, 1.5f);
  }

  DrawNodes(g, values, scale);

  char status[128];
  // Status line for the selected band, coloured as that band.
  ifx::FormatText(status, sizeof(status), "BAND %02d   %.0f Hz   %+.1f dB   Q %.2f   DYN %+.1f dB", s + 1,
                  static_cast<double>(values[BandParam(s, kBandFrequency)]),
                  ShownValue(values[BandParam(s, kBandGain)], 1),
                  static_cast<double>(values[BandParam(s, kBandQ)]),
                  ShownValue(Finite(mSnapshot.bandGainDb[s]), 1));
  Text(g, status, Rect(80.f, 147.f, 718.f, 169.f), 11.f, HAlign::Near, bandColor);
  // Such a node is pinned to the right edge, so the text warns that its frequency is beyond the
  // axis.
  if (values[BandParam(s, kBandFrequency)] > fMax)
    Text(g, "FREQ ABOVE GRAPH LIMIT", Rect(748.f, 147.f, 1003.f, 169.f), 10.f, HAlign::Far, palette::kAmber);
}

} // namespace qn
