// Test doubles for the graphics front end:
//   FakeDelegate        an editor delegate whose edit gestures, relayed values and resize
//                       requests go into one ordered log (shared with the controls)
//   RecordingGraphics   a drawing back end that records every primitive with the transform
//                       and clip in force; platform menus and text entry are scripted
//   LoggingControl      a control that logs the events it receives
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ig_editor_delegate.h"
#include "core/param.h"
#include "graphics/igraphics.h"
#include "graphics/platform_font.h"

namespace qntest {

using namespace ifx;
using namespace ifx::igraphics;

using Log = std::vector<std::string>;

// Formats one double into a 64-byte buffer; snprintf truncates longer output rather than
// overflowing.
inline std::string Fmt(const char* fmt, double a) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), fmt, a);
  return buf;
}

// Parameters: 0 and 1 continuous 0..1, 2 enum {Bell, Low Shelf, Notch}, 3 stepped 0..10 step 1,
// 4 continuous 20..20000 Hz, 5 toggle {off, on}.
class FakeDelegate : public IGEditorDelegate {
public:
  // The base is built with six parameters, indices 0 to 5, each configured below. The log is held
  // by reference, so it must outlive the delegate.
  explicit FakeDelegate(Log& log) : IGEditorDelegate(6), mLog(log) {
    GetParam(0)->ConfigureNumeric("Gain", 0.5, 0.0, 1.0, 0.001, "");
    GetParam(1)->ConfigureNumeric("Q", 0.25, 0.0, 1.0, 0.001, "");
    GetParam(2)->ConfigureChoice("Type", 0, {"Bell", "Low Shelf", "Notch"});
    GetParam(3)->ConfigureNumeric("Slope", 2.0, 0.0, 10.0, 1.0, "", IParam::kFlagStepped);
    GetParam(4)->ConfigureNumeric("Frequency", 440.0, 20.0, 20000.0, 0.1, "Hz");
    GetParam(5)->ConfigureToggle("Listen", false, "", 0, "", "off", "on");
  }
  void StartEditGesture(int32_t paramIdx) override {
    mLog.push_back("begin(" + std::to_string(paramIdx) + ")");
  }
  // As a plug-in does: the parameter takes the value.
  void RelayEditorValue(int32_t paramIdx, double value) override {
    // The value is logged with three decimals: paramIdx 0 and 0.5 give relay(0,0.500). An index
    // outside the parameters is still logged but changes nothing.
    mLog.push_back("relay(" + std::to_string(paramIdx) + "," + Fmt("%.3f", value) + ")");
    if (IsValidParamIdx(paramIdx)) GetParam(paramIdx)->SetNormalized(value);
  }
  void FinishEditGesture(int32_t paramIdx) override {
    mLog.push_back("end(" + std::to_string(paramIdx) + ")");
  }
  // Every resize request is accepted, and logged as request(WxH).
  bool RequestEditorResize(int32_t w, int32_t h, bool needsPlatformResize) override {
    mLog.push_back("request(" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return true;
  }
  void PopulateEditor(IGraphics* graphics) override { mLog.push_back("populate"); }

  // Shared by reference with RecordingGraphics's first constructor, so gestures, relayed values
  // and platform calls interleave in one ordered log.
  Log& mLog;
};

// One recorded primitive with the transform and clip in force when it was recorded. pattern and
// fill are set only on fill ops; pattern and stroke only on stroke ops.
struct DrawOp {
  std::string op;
  std::vector<float> args;
  Matrix2D transform;
  Rect clip;
  Pattern pattern;
  FillOptions fill;
  StrokeOptions stroke;
};

// Counts live bitmaps through alive: up in the constructor, down in the destructor. After all
// bitmaps are freed the counter is back where it started.
class TestBitmap : public APIBitmap {
public:
  TestBitmap(int32_t w, int32_t h, float scale, float drawScale, int* alive = nullptr)
      : APIBitmap(1, w, h, scale, drawScale), mAlive(alive) {
    if (mAlive) ++*mAlive;
  }
  ~TestBitmap() override {
    if (mAlive) --*mAlive;
  }
  int* mAlive;
};

class RecordingGraphics : public IGraphics {
public:
  // The log is the delegate's own, so entries from both objects share one order.
  RecordingGraphics(FakeDelegate& dlg, int32_t w = 400, int32_t h = 300, float scale = 1.f)
      : IGraphics(dlg, w, h, 30, scale), mLog(dlg.mLog) {}
  // For a real plug-in as the delegate; platform calls go into log.
  RecordingGraphics(IGEditorDelegate& dlg, Log& log, int32_t w, int32_t h, float scale = 1.f)
      : IGraphics(dlg, w, h, 30, scale), mLog(log) {}

  // Every recorded op, in call order.
  std::vector<DrawOp> ops;
  Log& mLog;
  // Platform scripting.
  std::function<IPopupMenu*(IPopupMenu&)> menuAnswer; // null: nothing chosen
  std::string lastTextEntry;
  // Stays -2 until CreateNativeTextEntry runs and stores the index it was given.
  int32_t lastTextEntryParam = -2;
  // Consulted by ResolveResource, LoadResourceBytes and LoadNativeFont.
  std::map<std::string, std::string> files; // resolvable names -> contents
  // When set, CreateFrameBuffer still records its call but returns null.
  bool failFrameBuffers = false;
  // Returned as is by AddFontToAtlas.
  bool atlasAccepts = true;
  // The number of CountedFont objects alive.
  int fontsAlive = 0;

  // Copies the current transform and clip into the op, so a later ApplyTransform or SetClipRect
  // leaves earlier ops unchanged.
  void Record(const char* op, std::vector<float> args = {}) {
    DrawOp d;
    d.op = op;
    d.args = std::move(args);
    d.transform = mApplied;
    d.clip = mClip;
    ops.push_back(d);
  }
  // Copies of the ops with this name, in recorded order; Count uses its size.
  std::vector<DrawOp> OpsNamed(const std::string& name) const {
    std::vector<DrawOp> out;
    for (const DrawOp& d : ops)
      if (d.op == name) out.push_back(d);
    return out;
  }
  size_t Count(const std::string& name) const { return OpsNamed(name).size(); }

  // Frame and target
  void BeginFrame() override { Record("beginframe"); }
  void EndFrame() override { Record("endframe"); }
  // Records the layer depth at each target switch.
  void UpdateDrawTarget() override { Record("target", {float(LayerDepth())}); }

  // Back-end drawing
  void DrawBitmap(const BitmapValue& b, const Rect& r, int32_t sx, int32_t sy, const Blend* blend) override {
    Record("bitmap", {r.L, r.T, r.R, r.B});
  }
  void DrawDottedLine(const Color&, float x1, float y1, float x2, float y2, const Blend*, float,
                      float) override {
    Record("dottedline", {x1, y1, x2, y2});
  }
  void DrawDottedRect(const Color&, const Rect& r, const Blend*, float, float) override {
    Record("dottedrect", {r.L, r.T, r.R, r.B});
  }
  Color GetBaseColor() const override { return Color(); }
  void* GetBackendContext() override { return nullptr; }
  const char* GetBackendName() const override { return "Recording"; }
  // Only the exact, lower-case "png" is supported.
  bool IsImageTypeSupported(const char* ext) const override { return std::string(ext) == "png"; }
  // Hands back whatever bytes were put in layerPixels, sized to match; with an empty layerPixels
  // nothing is copied.
  void ReadLayerPixels(const Layer& layer, GrowableBuffer& data) override {
    data.Resize(layerPixels.Size(), true);
    if (layerPixels.Size() > 0) std::memcpy(data.Data(), layerPixels.Data(), size_t(layerPixels.Size()));
  }
  // Keeps a copy of the mask in shadowMask so its bytes can be checked, then records the call.
  void ApplyShadowMask(const Layer& layer, GrowableBuffer& mask, const ShadowSpec& shadow) override {
    shadowMask.Resize(mask.Size(), true);
    std::memcpy(shadowMask.Data(), mask.Data(), size_t(mask.Size()));
    Record("shadowmask");
  }
  GrowableBuffer layerPixels, shadowMask;

  void PathBegin() override { Record("begin"); }
  void PathClose() override { Record("close"); }
  void PathArc(float cx, float cy, float r, float a1, float a2, bool ccw) override {
    Record("arc", {cx, cy, r, a1, a2});
  }
  void PathMoveTo(float x, float y) override { Record("moveto", {x, y}); }
  void PathLineTo(float x, float y) override { Record("lineto", {x, y}); }
  void PathWinding(bool hole) override { Record("winding", {hole ? 1.f : 0.f}); }
  void PathCubicTo(float a, float b, float c, float d, float e, float f) override {
    Record("cubicto", {a, b, c, d, e, f});
  }
  void PathQuadTo(float a, float b, float c, float d) override { Record("quadto", {a, b, c, d}); }
  void PathStroke(const Pattern& p, float thickness, const StrokeOptions& o, const Blend* blend) override {
    // Records thickness and blend weight, then attaches the pattern and options to the op just
    // pushed via ops.back().
    Record("stroke", {thickness, BlendWeight(blend)});
    ops.back().pattern = p;
    ops.back().stroke = o;
  }
  void PathFill(const Pattern& p, const FillOptions& o, const Blend* blend) override {
    Record("fill", {BlendWeight(blend)});
    ops.back().pattern = p;
    ops.back().fill = o;
  }
  // Only stored; the transform reaches the log through the next Record call.
  void ApplyTransform(const Matrix2D& m) override { mApplied = m; }
  void SetClipRect(const Rect& r) override {
    // Stored before recording, so the clip op carries its own rect as its clip.
    mClip = r;
    Record("clip", {r.L, r.T, r.R, r.B});
  }
  void AfterControlDrawn(IControl& control) override {}

  // Resources
  APIBitmap* DecodeBitmapFromMemory(const char* name, const void* data, int32_t size,
                                    int32_t scale) override {
    // Width and height both equal the data size in bytes, so a 10-byte blob gives a 10 × 10
    // bitmap. Unlike DecodeBitmap, nothing is recorded.
    return new TestBitmap(size, size, float(scale), 1.f, &bitmapsAlive);
  }
  APIBitmap* DecodeBitmap(const char* path, int32_t scale, EResourceLocation loc, const char* ext) override {
    Record("decode", {float(scale)});
    // 64 × 32 pixels per scale step: scale 2 gives 128 × 64.
    return new TestBitmap(64 * scale, 32 * scale, float(scale), 1.f, &bitmapsAlive);
  }
  APIBitmap* CreateFrameBuffer(int32_t w, int32_t h, float scale, float drawScale, bool cacheable) override {
    // Recorded before the failure check, so failed requests still show up in ops.
    Record("framebuffer", {float(w), float(h), scale, drawScale});
    if (failFrameBuffers) return nullptr;
    return new TestBitmap(w, h, scale, drawScale, &bitmapsAlive);
  }
  bool AddFontToAtlas(const char* fontID, PlatformFont* font) override { return atlasAccepts; }
  int32_t GetAlphaByteIndex() const override { return 3; }
  bool IsBottomUpPixels() const override { return bottomUp; }
  bool bottomUp = false;
  int bitmapsAlive = 0;
  // The width is the byte count of the string ("Gain" measures 4), and bounds is left untouched.
  float MeasureTextImpl(const TextStyle& text, const char* str, Rect& bounds) const override {
    return float(std::strlen(str));
  }
  void DrawTextImpl(const TextStyle& text, const char* str, const Rect& bounds, const Blend* blend) override {
    Record("text", {bounds.L, bounds.T, bounds.R, bounds.B});
    // Keeps the string, bounds and style of every drawn text for later checks.
    texts.push_back({str, bounds, text});
  }
  struct DrawnText {
    std::string str;
    Rect bounds;
    TextStyle style;
  };
  std::vector<DrawnText> texts;

  // Platform
  IPopupMenu* ShowNativePopupMenu(IPopupMenu& menu, const Rect& bounds, bool& isAsync) override {
    mLog.push_back("menu(" + std::to_string(menu.NItems()) + ")");
    // Logs the item count; without a scripted answer the menu returns null.
    return menuAnswer ? menuAnswer(menu) : nullptr;
  }
  void CreateNativeTextEntry(int32_t paramIdx, const TextStyle&, const Rect&, int32_t,
                             const char* str) override {
    lastTextEntry = str;
    lastTextEntryParam = paramIdx;
    mLog.push_back("textentry(" + lastTextEntry + ")");
  }
  void ResizeWindow(int32_t w, int32_t h, bool parentAlreadyResized) override {
    mLog.push_back("resizewindow(" + std::to_string(w) + "x" + std::to_string(h) + ")");
  }
  void HidePointer(bool hide, bool lock) override {
    // The base runs first, then the log gets hidecursor or showcursor.
    IGraphics::HidePointer(hide, lock);
    mLog.push_back(hide ? "hidecursor" : "showcursor");
  }
  PlatformFont* LoadNativeFont(const char* fontID, const char* name) override {
    // A font loads only when its name is a key in files; each loaded font raises fontsAlive.
    if (files.count(name) == 0) return nullptr;
    return new CountedFont(fontsAlive);
  }
  void CacheNativeFont(const char* fontID, PlatformFont* font) override {
    mLog.push_back(std::string("cachefont(") + fontID + ")");
  }

protected:
  // Every name asked for is recorded, hits and misses alike, in order. A hit resolves to the name
  // itself, as a kWinBinary resource.
  EResourceLocation ResolveResource(const char* name, const char* type, TextBuffer& result) override {
    resolveTries.push_back(name);
    if (files.count(name) == 0) return EResourceLocation::kNotFound;
    result.Set(name);
    return EResourceLocation::kWinBinary;
  }
  bool LoadResourceBytes(const char* name, const char* type, GrowableBuffer& out) override {
    // files[name] adds an empty entry for an unknown name, so this always succeeds and an unknown
    // name yields zero bytes.
    const std::string& s = files[name];
    out.Resize(int32_t(s.size()), true);
    if (!s.empty()) std::memcpy(out.Data(), s.data(), s.size());
    return true;
  }

public:
  std::vector<std::string> resolveTries;

private:
  // Holds a reference to the graphics object's fontsAlive, so that counter must outlive the fonts.
  struct CountedFont : PlatformFont {
    explicit CountedFont(int& alive) : PlatformFont(false), mAlive(alive) { ++mAlive; }
    ~CountedFont() override { --mAlive; }
    int& mAlive;
  };
  Matrix2D mApplied;
  Rect mClip;
};

class LoggingControl : public IControl {
public:
  LoggingControl(Log& log, const std::string& name, const Rect& r,
                 std::initializer_list<int32_t> params = {-1}, int* alive = nullptr)
      : IControl(r, params), mLog(log), mName(name), mAlive(alive) {
    if (mAlive) ++*mAlive;
  }
  ~LoggingControl() override {
    if (mAlive) --*mAlive;
  }
  void Draw(IGraphics& g) override { g.FillRect(Color(), mRECT); }
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override {
    // Logs name.down, with (R) for the right button, before the base handling.
    mLog.push_back(mName + ".down" + (mod.R ? "(R)" : ""));
    IControl::OnMouseDown(x, y, mod);
  }
  void OnMouseUp(float x, float y, const PointerModifiers&) override { mLog.push_back(mName + ".up"); }
  void OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers&) override {
    mLog.push_back(mName + ".drag");
  }
  void OnMouseOver(float x, float y, const PointerModifiers& mod) override {
    mLog.push_back(mName + ".over");
    IControl::OnMouseOver(x, y, mod);
  }
  void OnMouseOut() override {
    // Logged only while GetMouseIsOver() is true, checked before IControl::OnMouseOut runs.
    if (GetMouseIsOver()) mLog.push_back(mName + ".out");
    IControl::OnMouseOut();
  }
  bool OnKeyDown(float x, float y, const KeyEvent& key) override {
    mLog.push_back(mName + ".key");
    // Always reports the key as handled.
    return true;
  }
  void OnMouseWheel(float x, float y, const PointerModifiers&, float d) override {
    mLog.push_back(mName + ".wheel");
  }
  void OnHostMenuItemChosen(int32_t idx) override {
    mLog.push_back(mName + ".hostitem(" + std::to_string(idx) + ")");
  }
  void OnUserTypedText(const char* text, int32_t valIdx) override {
    mLog.push_back(mName + ".typed(" + text + ")");
  }
  void AddContextMenuItems(IPopupMenu& menu) override {
    // Adds contextItems in order to any menu built for this control.
    for (const std::string& item : contextItems)
      menu.AddItem(item.c_str());
  }
  std::vector<std::string> contextItems;

  Log& mLog;
  std::string mName;
  int* mAlive;
};

// Builds a pointer event: the left button unless right is set, with optional shift and touch id,
// and deltas that default to zero.
inline PointerRecord Pt(float x, float y, float dX = 0.f, float dY = 0.f, uint64_t touch = 0,
                        bool right = false, bool shift = false) {
  PointerRecord p;
  p.x = x;
  p.y = y;
  p.dX = dX;
  p.dY = dY;
  p.ms.L = !right;
  p.ms.R = right;
  p.ms.S = shift;
  p.ms.touchId = touch;
  return p;
}

} // namespace qntest
