// Level meters, the monitoring status line and the graph legend: passive controls that show
// what the engine publishes and what the parameters say the user hears.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text_format.h"
#include "graphics/igraphics.h"
#include "plugin/editor/control_support.h"
#include "plugin/editor/editor_controls.h"
#include "plugin/editor/value_text.h"
#include "plugin/param_table.h"
#include "plugin/quilloran.h"

namespace qn {

using namespace ifx::igraphics;
using namespace controls;

namespace {

const Color kHot(255, 231, 117, 101);
const Color kTrack(255, 16, 25, 29);
const Color kTarget(255, 181, 153, 226);

// A switch parameter counts as on at 0.5 or above.
bool On(const Quilloran& plugin, int32_t index) {
  return ParamValue(plugin, index) >= 0.5;
}

} // namespace

// ---- Meters --------------------------------------------------------------------------------

namespace {

// A bar edge that moves less than this many device pixels is left as it is drawn.
constexpr float kVisibleMove = 0.25f;

// What one meter shows for a linear level: the bar's fill fraction, the clip state and the number.
struct MeterLook {
  // Fill fraction of the bar over the -60..0 dB span, clamped to 0..1.
  float t = 0.f;
  bool hot = false;
  char text[16] = {};
};

// Level 0.1 gives -20 dB, t = 40 / 60 = 0.667 and text "-20". Level 1.0 gives 0 dB, t = 1 and hot.
// A negative or NaN level counts as 0, so -120 dB, an empty bar and "-inf". Level 0.0001 gives -80
// dB: the bar is empty but the text still reads "-80", because "-inf" starts only at -90 dB.
MeterLook LookOf(float level) {
  MeterLook look;
  if (!std::isfinite(level) || level < 0.f) level = 0.f;
  const double db = level > 0.f ? std::max(-120.0, 20.0 * std::log10(double(level))) : -120.0;
  look.hot = level >= 1.f;
  look.t = static_cast<float>(std::min(1.0, std::max(0.0, (db + 60.0) / 60.0)));
  if (db <= -90.0)
    std::snprintf(look.text, sizeof(look.text), "-inf");
  else
    std::snprintf(look.text, sizeof(look.text), "%.0f", ShownValue(db, 0));
  return look;
}

// The t difference times the 179-unit bar height times the display scale gives device pixels. At
// scale 2, a change of 0.001 moves the edge 0.358 pixels and counts as different. Empty versus
// non-empty is compared on its own, so a bar that drops to zero is always redrawn.
bool LooksAlike(const MeterLook& a, const MeterLook& b, float scale) {
  return a.hot == b.hot && std::strcmp(a.text, b.text) == 0 && (a.t > 0.f) == (b.t > 0.f) &&
         std::fabs(a.t - b.t) * 179.f * scale < kVisibleMove;
}

} // namespace

Meters::Meters(const Rect& bounds, Quilloran& plugin) : IControl(bounds), mPlugin(plugin) {
  // Passive display: clicks go to whatever lies below.
  SetClickThrough(true);
}

void Meters::Draw(IGraphics& g) {
  static const char* const kNames[3] = {"IN", "WET", "OUT"};
  const float levels[3] = {mMeters.inPeak, mMeters.wetPeak, mMeters.outPeak};
  for (int i = 0; i < 3; ++i) {
    // Three columns, 27 units apart, starting at x = 1067.
    const float x = 1067.f + 27.f * static_cast<float>(i);
    const MeterLook look = LookOf(levels[i]);

    DrawLabel(g, kNames[i], Rect(x - 3.f, 149.f, x + 23.f, 172.f), 10.f, HAlign::Center, palette::kMuted);
    g.FillRoundRect(kTrack, Rect(x + 3.f, 182.f, x + 15.f, 361.f), 3.f);
    if (look.t > 0.f) {
      // Clipping overrides the colour. Otherwise IN is blue and WET and OUT are teal.
      const Color& bar = look.hot ? kHot : i == 0 ? palette::kBlue : palette::kTeal;
      // The bar grows upward from y = 361. At t = 1 it reaches 182, the top of the track.
      g.FillRoundRect(bar, Rect(x + 3.f, 361.f - 179.f * look.t, x + 15.f, 361.f), 3.f);
    }
    DrawLabel(g, look.text, Rect(x - 4.f, 366.f, x + 23.f, 386.f), 10.f, HAlign::Center,
              look.hot ? palette::kAmber : palette::kMuted);
    g.FillCircle(look.hot ? kHot : palette::kGrid, x + 9.f, 394.f, 2.5f);
  }
  DrawLabel(g, "dBFS", Rect(1063.f, 407.f, 1144.f, 427.f), 10.f, HAlign::Center, palette::kMuted);
  DrawLabel(g, "NO LIMITER", Rect(1060.f, 430.f, 1144.f, 450.f), 9.f, HAlign::Center, palette::kMuted);
}

// The levels drawn are the copy taken here; a fresh one replaces it when a meter would look
// different: another number or clip state, or a bar edge moved by a visible amount.
bool Meters::IsDirty() const {
  MeterSnapshot fresh;
  mPlugin.GetEngine().GetMeters(fresh);
  const float scale = mGraphics ? mGraphics->GetCombinedScale() : 1.f;
  const float was[3] = {mMeters.inPeak, mMeters.wetPeak, mMeters.outPeak};
  const float now[3] = {fresh.inPeak, fresh.wetPeak, fresh.outPeak};
  // The first call and a base-class dirty flag force a redraw.
  bool dirty = !mCollected || IControl::IsDirty();
  for (int i = 0; i < 3 && !dirty; ++i)
    dirty = !LooksAlike(LookOf(was[i]), LookOf(now[i]), scale);
  // When nothing looks different, the drawn copy is kept. Later readings are therefore compared
  // with what is on screen, not with the previous reading, so a slow drift still triggers a redraw
  // once it adds up to a visible change.
  if (dirty) mMeters = fresh;
  mCollected = true;
  return dirty;
}

// ---- MonitorStatus -------------------------------------------------------------------------

namespace {
// The detector and axes lines are right-aligned and reach past the layout rectangle; the
// constructor widens the control to cover them.
const Rect kDetectorLine(667.f, 759.f, 930.f, 777.f);
const Rect kAxesLine(667.f, 777.f, 930.f, 794.f);
} // namespace

// Mode and detector are compared as pointers. This works because CurrentLines only ever assigns
// them string literals. The latency text is built into a buffer, so it is compared by content.
bool MonitorStatus::Lines::operator==(const Lines& o) const {
  return mode == o.mode && modeAmber == o.modeAmber && detector == o.detector &&
         detectorAmber == o.detectorAmber && std::strcmp(latency, o.latency) == 0;
}

MonitorStatus::MonitorStatus(const Rect& bounds, Quilloran& plugin) : IControl(bounds), mPlugin(plugin) {
  SetClickThrough(true);
  // The right-aligned lines end past the layout rectangle; drawing is clipped to the draw rect.
  SetRECT(bounds.Union(kDetectorLine).Union(kAxesLine));
}

MonitorStatus::Lines MonitorStatus::CurrentLines() const {
  bool listen = false, external = false;
  // Only enabled bands count. Any band's Listen switch selects band listen. External needs both
  // Dynamic and the detector switch on in the same band.
  for (int b = 0; b < kBandCount; ++b) {
    if (!On(mPlugin, BandParam(b, kBandEnabled))) continue;
    listen = listen || On(mPlugin, BandParam(b, kBandListen));
    external =
        external || (On(mPlugin, BandParam(b, kBandDynamic)) && On(mPlugin, BandParam(b, kBandDetector)));
  }
  const bool bypass = On(mPlugin, kBypass);
  const bool delta = On(mPlugin, kDelta);
  EngineSnapshot snap;
  mPlugin.GetEngine().GetSnapshot(snap);

  Lines lines;
  // Priority is bypass, then band listen, then delta, then normal mix.
  lines.mode = bypass   ? "BYPASS / ALIGNED DRY"
               : listen ? "MONITOR / BAND LISTEN"
               : delta  ? "MONITOR / DRY MINUS WET"
                        : "NORMAL MIX / ALIGNED DRY + EQ";
  lines.modeAmber = listen || delta;
  double rate = snap.sampleRate;
  // A non-finite rate or one below 8000 Hz falls back to 48000. With 4352 samples, 48000 Hz gives
  // 90.67 ms and 96000 Hz gives 45.33 ms.
  if (!std::isfinite(rate) || rate < 8000.0) rate = 48000.0;
  ifx::FormatText(lines.latency, sizeof(lines.latency), "%d smp / %.2f ms  \xC2\xB7  MIXING LATENCY", 4352,
                  4352.0 * 1000.0 / rate);
  // Amber when an enabled dynamic band asks for the external detector while the snapshot reports
  // no sidechain connection.
  lines.detectorAmber = external && !snap.sidechainConnected;
  lines.detector = lines.detectorAmber            ? "EXTERNAL MISSING / INTERNAL"
                   : snap.externalDetectionActive ? "EXTERNAL CONNECTED"
                                                  : "INTERNAL DETECTION";
  return lines;
}

void MonitorStatus::Draw(IGraphics& g) {
  const Lines lines = CurrentLines();
  DrawLabel(g, lines.mode, Rect(322.f, 759.f, 652.f, 776.f), 10.f, HAlign::Near,
            lines.modeAmber ? palette::kAmber : palette::kMuted);
  DrawLabel(g, lines.latency, Rect(322.f, 776.f, 691.f, 794.f), 10.f, HAlign::Near, palette::kMuted);
  DrawLabel(g, lines.detector, kDetectorLine, 10.f, HAlign::Far,
            lines.detectorAmber ? palette::kAmber : palette::kTeal);
  DrawLabel(g, "WINDOWED FFT / dBFS  \xC2\xB7  EQ / dB", kAxesLine, 9.f, HAlign::Far, palette::kMuted);
}

// Dirty when a line's text or colour changed since the last collected frame.
bool MonitorStatus::IsDirty() const {
  const Lines lines = CurrentLines();
  // mShown is updated on every call, so a change reports dirty exactly once.
  const bool changed = !mCollected || !(lines == mShown);
  mShown = lines;
  mCollected = true;
  return changed || IControl::IsDirty();
}

// ---- Legend --------------------------------------------------------------------------------

Legend::Legend(const Rect& bounds, Quilloran& plugin) : IControl(bounds), mPlugin(plugin) {
  SetClickThrough(true);
}

const char* Legend::Caption() const {
  // A phase value above 0.5 selects the linear-phase captions; anything else gets the
  // minimum-phase caption.
  if (!(ParamValue(mPlugin, kPhase) > 0.5)) return "MINIMUM PHASE / ANALYTIC TARGET + ENGINE RESPONSE";
  bool dynamicGainBand = false;
  for (int b = 0; b < kBandCount && !dynamicGainBand; ++b) {
    const double type = ParamValue(mPlugin, BandParam(b, kBandType));
    // The type must be finite and strictly between -1 and 8 before the cast to int, so NaN or an
    // out-of-range value never reaches IsGainTypeFilter. The cast truncates, so 7.9 becomes 7.
    dynamicGainBand = On(mPlugin, BandParam(b, kBandEnabled)) && On(mPlugin, BandParam(b, kBandDynamic)) &&
                      std::isfinite(type) && type > -1.0 && type < 8.0 &&
                      IsGainTypeFilter(static_cast<int>(type));
  }
  return dynamicGainBand ? "STATIC FIR + MINIMUM-PHASE DYNAMICS" : "ACTUAL LINEAR-PHASE FIR RESPONSE";
}

void Legend::Draw(IGraphics& g) {
  struct Series {
    const char* name;
    float x1, x2, width;
    Color line;
    Rect text;
    float size;
    Color ink;
  };
  // Five legend entries, each a short line sample at y = 113 followed by its label. The target
  // entry draws its line with alpha 215 but its label in the full colour.
  const Series series[] = {
      {"INPUT FFT", 329.f, 345.f, 2.f, palette::kBlue, Rect(350.f, 105.f, 432.f, 121.f), 11.f,
       palette::kBlue},
      {"OUTPUT FFT", 444.f, 460.f, 2.f, palette::kTeal, Rect(465.f, 105.f, 562.f, 121.f), 11.f,
       palette::kTeal},
      {"STATIC WET EQ", 574.f, 590.f, 2.f, palette::kAmber, Rect(595.f, 105.f, 687.f, 121.f), 10.f,
       palette::kAmber},
      {"CURRENT WET EQ", 699.f, 715.f, 3.f, palette::kTeal, Rect(720.f, 105.f, 828.f, 121.f), 10.f,
       palette::kTeal},
      {"TARGET", 831.f, 844.f, 1.8f, WithAlpha(kTarget, 215), Rect(850.f, 105.f, 905.f, 121.f), 10.f,
       kTarget},
  };
  for (const Series& s : series) {
    g.DrawLine(s.line, s.x1, 113.f, s.x2, 113.f, nullptr, s.width);
    DrawLabel(g, s.name, s.text, s.size, HAlign::Near, s.ink);
  }
  DrawLabel(g, Caption(), Rect(329.f, 123.f, 726.f, 143.f), 10.f, HAlign::Near, palette::kMuted);
  DrawLabel(g, "LEFT OUTPUT / ROW ENERGY", Rect(715.f, 123.f, 905.f, 143.f), 9.f, HAlign::Far,
            palette::kMuted);
}

// Only the mode caption follows the parameters.
bool Legend::IsDirty() const {
  const char* caption = Caption();
  // A pointer comparison is enough because Caption only ever returns one of three string literals.
  const bool changed = caption != mShownCaption;
  mShownCaption = caption;
  return changed || IControl::IsDirty();
}

} // namespace qn
