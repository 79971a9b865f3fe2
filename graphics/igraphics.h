// IGraphics: the graphics context of one open editor.
//
// Owns the controls, hit-tests them, captures a control while its button or touch is down,
// dispatches pointer, wheel, key and drop events, brackets the host's edit gestures, collects
// dirty rectangles once per display tick and draws the dirty controls clipped to them.
//
// The drawing back end is abstract: every path, fill, stroke, transform, clip, text and bitmap
// primitive is pure virtual, so a back end that forgets one does not compile. Platform
// services (window, cursor, clipboard, dialogs, native menus and text entry, fonts) have
// harmless defaults that the window layer overrides.
//
// Coordinates are editor units; device pixels = units x draw scale x screen scale.
// UI thread only, except the process-wide caches, which are locked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/buffers.h"
#include "graphics/graphics_types.h"
#include "graphics/icontrol.h"
#include "graphics/popup_menu.h"
#include "graphics/resource_cache.h"

namespace ifx {
namespace igraphics {

class IGEditorDelegate;
class ITextEntryControl;
class PlatformFont;

enum class EResourceLocation : int32_t {
  kNotFound = 0,
  kAbsolutePath = 1,
  kWinBinary = 2,
  kPreloadedTexture = 3
};

// Process-wide caches shared by every graphics context; lock the bitmap cache before the SVG cache.
ResourceCache& BitmapCache();
ResourceCache& SVGCache();

// Window pixel size of a w x h editor at a draw scale and a screen scale: int(int(w x draw
// scale) x screen scale), likewise for the height.
void EditorWindowSize(int32_t w, int32_t h, float drawScale, float screenScale, int32_t& outW, int32_t& outH);
// The largest draw scale in [lo, hi] whose window (EditorWindowSize) fits inside maxW x maxH
// pixels; lo when none does. For a size that EditorWindowSize made, the window at the result
// is that size again.
float DrawScaleToFit(int32_t w, int32_t h, float screenScale, float lo, float hi, int32_t maxW, int32_t maxH);

class IGraphics {
public:
  using KeyHandlerFunc = std::function<bool(const KeyEvent& key, bool isUp)>;
  using ControlFunc = std::function<void(IControl*)>;

  IGraphics(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps = 0, float scale = 1.f);
  virtual ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- Frame --------------------------------------------------------------
  virtual void BeginFrame() {}
  virtual void CreateDrawContext() {}
  virtual void DestroyDrawContext() {}
  virtual void EndFrame() {}

  // ---- Drawing front end ----------------------------------------------------
  virtual void DrawSVG(const SVGValue& svg, const Rect& bounds, const Blend* blend = nullptr,
                       const Color* strokeColor = nullptr, const Color* fillColor = nullptr);
  virtual void DrawRotatedSVG(const SVGValue& svg, float destCtrX, float destCtrY, float width, float height,
                              double angle, const Blend* blend = nullptr);
  virtual void DrawBitmap(const BitmapValue& bitmap, const Rect& bounds, int32_t srcX, int32_t srcY,
                          const Blend* blend = nullptr) = 0;
  virtual void DrawBitmapScaledToRect(const BitmapValue& bitmap, const Rect& bounds,
                                      const Blend* blend = nullptr);
  virtual void DrawRotatedBitmap(const BitmapValue& bitmap, float destCtrX, float destCtrY, double angle,
                                 const Blend* blend = nullptr);
  virtual void DrawPoint(const Color& color, float x, float y, const Blend* blend = nullptr);
  virtual void DrawLine(const Color& color, float x1, float y1, float x2, float y2,
                        const Blend* blend = nullptr, float thickness = 1.f);
  virtual void DrawDottedLine(const Color& color, float x1, float y1, float x2, float y2,
                              const Blend* blend = nullptr, float thickness = 1.f, float dashLen = 2.f) = 0;
  virtual void DrawTriangle(const Color& color, float x1, float y1, float x2, float y2, float x3, float y3,
                            const Blend* blend = nullptr, float thickness = 1.f);
  virtual void DrawRect(const Color& color, const Rect& bounds, const Blend* blend = nullptr,
                        float thickness = 1.f);
  virtual void DrawRoundRectCorners(const Color& color, const Rect& bounds, float cRTL, float cRTR,
                                    float cRBR, float cRBL, const Blend* blend = nullptr,
                                    float thickness = 1.f);
  virtual void DrawRoundRect(const Color& color, const Rect& bounds, float cornerRadius,
                             const Blend* blend = nullptr, float thickness = 1.f);
  virtual void DrawArc(const Color& color, float cx, float cy, float r, float a1, float a2,
                       const Blend* blend = nullptr, float thickness = 1.f);
  virtual void DrawCircle(const Color& color, float cx, float cy, float r, const Blend* blend = nullptr,
                          float thickness = 1.f);
  virtual void DrawRotatedEllipse(const Color& color, float x, float y, float r1, float r2, float angle,
                                  const Blend* blend = nullptr, float thickness = 1.f);
  virtual void DrawEllipse(const Color& color, const Rect& bounds, const Blend* blend = nullptr,
                           float thickness = 1.f);
  virtual void DrawConvexPolygon(const Color& color, const float* x, const float* y, int32_t npoints,
                                 const Blend* blend = nullptr, float thickness = 1.f);
  virtual void DrawDottedRect(const Color& color, const Rect& bounds, const Blend* blend = nullptr,
                              float thickness = 1.f, float dashLen = 2.f) = 0;
  virtual void FillTriangle(const Color& color, float x1, float y1, float x2, float y2, float x3, float y3,
                            const Blend* blend = nullptr);
  virtual void FillRect(const Color& color, const Rect& bounds, const Blend* blend = nullptr);
  virtual void FillRoundRectCorners(const Color& color, const Rect& bounds, float cRTL, float cRTR,
                                    float cRBR, float cRBL, const Blend* blend = nullptr);
  virtual void FillRoundRect(const Color& color, const Rect& bounds, float cornerRadius,
                             const Blend* blend = nullptr);
  virtual void FillCircle(const Color& color, float cx, float cy, float r, const Blend* blend = nullptr);
  virtual void FillRotatedEllipse(const Color& color, float x, float y, float r1, float r2, float angle,
                                  const Blend* blend = nullptr);
  virtual void FillEllipse(const Color& color, const Rect& bounds, const Blend* blend = nullptr);
  virtual void FillArc(const Color& color, float cx, float cy, float r, float a1, float a2,
                       const Blend* blend = nullptr);
  virtual void FillConvexPolygon(const Color& color, const float* x, const float* y, int32_t npoints,
                                 const Blend* blend = nullptr);
  virtual float MeasureText(const TextStyle& text, const char* str, Rect& bounds) const;
  virtual void DrawWrappedText(const TextStyle& text, const char* str, const Rect& bounds,
                               const Blend* blend = nullptr);
  virtual Color GetBaseColor() const = 0;
  virtual void* GetBackendContext() = 0;
  virtual const char* GetBackendName() const = 0;
  virtual void RescaleBitmapCopy(BitmapValue& out, const BitmapValue& src, const char* name,
                                 int32_t targetScale);
  virtual void CacheBitmap(APIBitmap* bitmap, const char* name);
  virtual void UncacheBitmap(APIBitmap* bitmap);
  virtual bool IsImageTypeSupported(const char* ext) const = 0;
  virtual void DrawBoxShadow(const Rect& innerBounds, const Rect& outerBounds, float xyDrop = 5.f,
                             float roundness = 0.f, float blur = 10.f, const Blend* blend = nullptr) {}
  virtual void DrawGrid(const Color& color, const Rect& bounds, float gridSizeH, float gridSizeV,
                        const Blend* blend = nullptr, float thickness = 1.f);
  virtual void DrawValueGraph(const Color& color, const Rect& bounds, const float* normYPoints,
                              int32_t nPoints, const float* normXPoints = nullptr,
                              const Blend* blend = nullptr, float thickness = 1.f,
                              const Color* fillColor = nullptr);
  virtual bool LoadFontFromMemory(const char* fontID, const void* data, int32_t dataSize);
  virtual bool LoadFont(const char* fontID, const char* fileNameOrResID);
  virtual void DrawLayerShadow(const Layer& layer, const ShadowSpec& shadow);
  // Fills data with the layer's RGBA pixels; leaves it empty when they cannot be read.
  virtual void ReadLayerPixels(const Layer& layer, GrowableBuffer& data) = 0;
  virtual void ApplyShadowMask(const Layer& layer, GrowableBuffer& mask, const ShadowSpec& shadow) = 0;
  virtual void UpdateDrawTarget() = 0;

  // ---- Path primitives (back end) -----------------------------------------------
  virtual void PathBegin() = 0;
  virtual void PathClose() = 0;
  // Angles in degrees, 0 pointing up, growing clockwise; winding true draws counter-clockwise.
  virtual void PathArc(float cx, float cy, float r, float a1, float a2, bool counterClockwise = false) = 0;
  virtual void PathMoveTo(float x, float y) = 0;
  virtual void PathLineTo(float x, float y) = 0;
  // Sets the winding of the current sub-path; true makes it a hole.
  virtual void PathWinding(bool hole) = 0;
  virtual void PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) = 0;
  virtual void PathQuadTo(float cx, float cy, float x2, float y2) = 0;
  virtual void PathStroke(const Pattern& pattern, float thickness,
                          const StrokeOptions& options = StrokeOptions(), const Blend* blend = nullptr) = 0;
  virtual void PathFill(const Pattern& pattern, const FillOptions& options = FillOptions(),
                        const Blend* blend = nullptr) = 0;
  virtual void ApplyTransform(const Matrix2D& m) = 0;
  virtual void AfterControlDrawn(IControl& control) {}
  virtual void SetClipRect(const Rect& r) = 0;

  // ---- Platform -----------------------------------------------------------------
  virtual void GetPointerPosition(float& x, float& y) const {
    x = mLastPointerX;
    y = mLastPointerY;
  }
  virtual void HidePointer(bool hide, bool lock = true) { mCursorHidden = hide; }
  virtual void MovePointer(float x, float y) {}
  // Stores the cursor type and returns the previous one.
  virtual int32_t SetPointerShape(int32_t type);
  virtual void CancelNativeTextEntry() {}
  virtual void* OpenWindow(void* parent) { return nullptr; }
  virtual void CloseWindow() {}
  // Deletes the context; while one of its window's handlers is still running (the editor closed
  // from inside a menu or dialog that a handler opened), when the last of them returns.
  static void Delete(IGraphics* graphics);
  virtual void* GetWindow() { return nullptr; }
  virtual bool HasWindow() { return GetWindow() != nullptr; }
  virtual bool ReadClipboardText(TextBuffer& str) { return false; }
  virtual bool WriteClipboardText(const char* str) { return false; }
  virtual bool WriteClipboardFilePath(const char* path) { return false; }
  virtual bool DragFileOut(const char* path) { return false; }
  virtual int32_t ShowMessageDialog(const char* text, const char* caption, int32_t buttons,
                                    std::function<void(int32_t)> completion = nullptr) {
    return 0;
  }
  virtual void
  ShowFileDialog(TextBuffer& fileName, TextBuffer& path, int32_t action = 0, const char* ext = "",
                 std::function<void(const TextBuffer&, const TextBuffer&)> completion = nullptr) {}
  virtual void
  ShowFolderDialog(TextBuffer& dir,
                   std::function<void(const TextBuffer&, const TextBuffer&)> completion = nullptr) {}
  virtual bool ShowColorDialog(Color& color, const char* prompt = "",
                               std::function<void(const Color&)> completion = nullptr) {
    return false;
  }
  virtual bool OpenLink(const char* url, const char* msgWindowTitle = nullptr,
                        const char* confirmMsg = nullptr, const char* errMsgOnFailure = nullptr) {
    return false;
  }
  virtual const char* GetPlatformName() const { return ""; }
  virtual bool RevealInFileBrowser(const char* path, bool select = false) { return false; }
  virtual void SetResourceModule(void* module) { mResourceModule = module; }
  virtual void* GetResourceModule() const { return mResourceModule; }
  virtual PlatformFont* LoadSystemFont(const char* fontID, const char* family, int32_t style) {
    return nullptr;
  }
  virtual PlatformFont* LoadNativeFontFromMemory(const char* fontID, const void* data, int32_t dataSize) {
    return nullptr;
  }
  virtual PlatformFont* LoadNativeFont(const char* fontID, const char* fileNameOrResID) { return nullptr; }
  virtual void CacheNativeFont(const char* fontID, PlatformFont* font) {}
  // The atlas refused the font: whatever loading it registered with the platform goes again.
  virtual void RemoveNativeFont(PlatformFont* font) {}
  virtual const char* GetResourceSubPath() const { return ""; }
  virtual void MakeGLContextCurrent() {}
  virtual void RestoreGLContext() {}
  virtual void CreateNativeTextEntry(int32_t paramIdx, const TextStyle& text, const Rect& bounds,
                                     int32_t length, const char* str) {}
  // Shows the menu and returns the menu (or submenu) whose item was chosen, or null. A platform
  // that answers later sets isAsync.
  virtual IPopupMenu* ShowNativePopupMenu(IPopupMenu& menu, const Rect& bounds, bool& isAsync) {
    return nullptr;
  }
  virtual bool GetTouchSupport() const { return false; }
  virtual float GetWindowScale() const { return 1.f; }
  virtual void ResizeWindow(int32_t w, int32_t h, bool parentAlreadyResized) {}
  virtual void RebuildDrawSurface() {}
  // A menu or text entry opens: a shown tooltip must not cover it.
  virtual void HideTooltip() {}

  // ---- Resources ----------------------------------------------------------------
  virtual void LoadBitmapFromMemory(BitmapValue& out, const char* name, const void* data, int32_t dataSize,
                                    int32_t nStates = 1, bool framesAreHorizontal = false,
                                    int32_t targetScale = 0);
  virtual void LoadBitmap(BitmapValue& out, const char* name, int32_t nStates = 1,
                          bool framesAreHorizontal = false, int32_t targetScale = 0);
  virtual void LoadSVGFromMemory(SVGValue& out, const char* name, const void* data, int32_t dataSize,
                                 const char* units = "px", float dpi = 72.f);
  virtual void LoadSVG(SVGValue& out, const char* name, const char* units = "px", float dpi = 72.f);
  virtual EResourceLocation ReadResourceData(const char* name, const char* type, GrowableBuffer& out);
  virtual APIBitmap* DecodeBitmapFromMemory(const char* name, const void* data, int32_t dataSize,
                                            int32_t scale) = 0;
  virtual APIBitmap* DecodeBitmap(const char* fileNameOrResID, int32_t scale, EResourceLocation location,
                                  const char* ext) = 0;
  virtual APIBitmap* CreateFrameBuffer(int32_t width, int32_t height, float scale, float drawScale,
                                       bool cacheable = false) = 0;
  virtual bool AddFontToAtlas(const char* fontID, PlatformFont* font) = 0;
  virtual int32_t GetAlphaByteIndex() const = 0;
  virtual bool IsBottomUpPixels() const = 0;
  virtual float MeasureTextImpl(const TextStyle& text, const char* str, Rect& bounds) const = 0;
  virtual void DrawTextImpl(const TextStyle& text, const char* str, const Rect& bounds,
                            const Blend* blend) = 0;

  float GetCombinedScale() const { return mDrawScale * mScreenScale; }

  // ---- Controls -----------------------------------------------------------------
  // Takes ownership. A tag already in use refuses the control: the result is null and the
  // control is destroyed (it would otherwise leak).
  IControl* AttachControl(IControl* control, int32_t tag = -1, const char* group = "");
  IControl* FindControlByTag(int32_t tag) const;
  IControl* GetControl(int32_t idx) const { return mControls.Get(idx); }
  int32_t NControls() const { return mControls.Count(); }
  int32_t GetControlIdx(const IControl* control) const { return mControls.Find(control); }
  void AddResizeHandle(int32_t sizeMode = 0, bool layoutOnResize = false,
                       const Color& color = Color(255, 70, 70, 70),
                       const Color& mouseOverColor = Color(255, 0, 0, 0),
                       const Color& dragColor = Color(255, 0, 0, 0), float size = 20.f);
  // Takes ownership of the in-editor text entry; a second one is destroyed.
  void SetUpTextEntryBox(ITextEntryControl* control);
  // Makes the in-editor text entry when there is none.
  void SetUpTextEntryBox();
  void SetTooltipsEnabled(bool enable);
  bool TooltipsEnabled() const { return mEnableTooltips; }
  void SetMouseOverEventsEnabled(bool enable) { mEnableMouseOver = enable; }
  void ForAllControls(const ControlFunc& func);
  void ForStandardControls(const ControlFunc& func);
  void SetKeyHandlerFunc(KeyHandlerFunc f) { mKeyHandlerFunc = std::move(f); }
  ICornerResizerControl* GetCornerResizer() const { return mCornerResizer; }
  ITextEntryControl* GetTextEntryControl() const { return mTextEntryControl; }

  // ---- Dispatch -------------------------------------------------------------------
  IControl* FindControlAt(float x, float y, bool capture, bool mouseOver = false, uint64_t touchId = 0);
  void OnMouseDown(const std::vector<PointerRecord>& points);
  void OnMouseUp(const std::vector<PointerRecord>& points);
  void OnMouseDrag(const std::vector<PointerRecord>& points);
  bool OnPointerDoubleClick(float x, float y, const PointerModifiers& mod);
  bool OnMouseOver(float x, float y, const PointerModifiers& mod);
  void OnMouseOut();
  bool OnMouseWheel(float x, float y, const PointerModifiers& mod, float delta);
  void OnDrop(const char* path, float x, float y);
  void OnDropPathList(const std::vector<const char*>& paths, float x, float y);
  bool OnKeyDown(float x, float y, const KeyEvent& key);
  bool OnKeyUp(float x, float y, const KeyEvent& key);
  IControl* GetMouseOverControl() const { return mMouseOver; }
  int32_t GetMouseOverIdx() const { return mMouseOverIdx; }
  bool IsCaptured(const IControl* control) const;
  // True while a press holds an edit gesture open on the parameter.
  bool IsEditGestureOpen(int32_t paramIdx) const;
  bool ResizeDragInProgress() const { return mResizingInProcess; }
  void StartResizeDrag() { mResizingInProcess = true; }
  // True while a press holds a control or drags the corner resizer.
  bool PointerCaptured() const { return !mCapturedMap.empty() || mResizingInProcess; }
  // The press was taken away before its release (capture lost, the window deactivated): every
  // captured control's pointer-cancel handler runs, the captures end with their edit gestures
  // and a resize drag stops.
  void OnPointerCancel();

  // ---- Menus, prompts and text entry -----------------------------------------------
  void ShowPopupMenu(IControl* control, IPopupMenu& menu, const Rect& bounds, int32_t valIdx = 0);
  // With a host menu function installed (the plug-in module's wrapper does so while its view
  // is attached) the filled menu goes to the host instead of the platform, items or not.
  virtual void ShowContextMenu(IControl* control, int32_t paramIdx, float x, float y);
  using HostContextMenuFunc =
      std::function<void(IControl* control, IPopupMenu& menu, int32_t paramIdx, float x, float y)>;
  void SetHostContextMenuFunc(HostContextMenuFunc f) { mHostContextMenuFunc = std::move(f); }
  void ShowTextEntry(IControl* control, const TextStyle& text, const Rect& bounds, const char* str = "",
                     int32_t valIdx = 0);
  void PromptForValue(IControl* control, const Rect& bounds, int32_t valIdx);
  void ApplyTextEntryResult(const char* str);
  IPopupMenu& GetPromptMenu() { return mPromptPopupMenu; }
  IControl* GetTextEntryTarget() const { return mInTextEntry; }
  // Forgets the pending text entry without applying it (the entry was dismissed).
  void ClearTextEntryTarget() {
    mInTextEntry = nullptr;
    mTextEntryValIdx = -1;
  }
  IControl* GetMenuTarget() const { return mInPopupMenu; }

  // ---- Frame drawing ----------------------------------------------------------------
  bool CollectDirtyRects(RectList& rects);
  void Paint(const RectList& rects);
  // Frames Paint has begun since the context was made (what benchmarks and tests count).
  int64_t FrameCount() const { return mFrameCount; }
  void DrawControl(IControl* control, const Rect& area, float scale);
  void MarkAllDirty();
  void MarkAllClean();
  void UpdatePeerControls(IControl* source, int32_t valIdx);
  void DropPointerCapture();
  void DeleteAllControls();

  // ---- Text ---------------------------------------------------------------------------
  void DrawText(const TextStyle& text, const char* str, const Rect& bounds, const Blend* blend = nullptr);
  void GetRotatedTextBounds(const TextStyle& text, const Rect& bounds, Rect& textRect, float& dx,
                            float& dy) const;
  void RotateTextBounds(const TextStyle& text, const Rect& bounds, Rect& textRect) const;

  // ---- Layers, clip and transforms ----------------------------------------------------
  void BeginLayer(IControl* control, const Rect& r, bool cacheable = false);
  Layer* FinishLayer();
  void EnterLayer(Layer* layer);
  Layer* LeaveLayer();
  int32_t LayerDepth() const { return static_cast<int32_t>(mLayers.size()); }
  void PathClipRegion(const Rect& r = Rect());
  void PathTransformReset(bool clearStack = false);
  void PushTransform();
  void PopTransform();
  void Translate(float x, float y);
  void Scale(float x, float y);
  void Rotate(float degrees);
  const Matrix2D& GetTransform() const { return mTransform; }
  int32_t TransformStackDepth() const { return static_cast<int32_t>(mTransformStack.size()); }
  void AddRectToPath(const Rect& r);
  void AddRoundRectToPath(const Rect& r, float tl, float tr = 0.f, float bl = 0.f, float br = 0.f);
  void AddCircleToPath(float cx, float cy, float r);
  void AddEllipseToPath(float cx, float cy, float r1, float r2, float angle = 0.f);
  void AddPolygonToPath(const float* x, const float* y, int32_t n);
  const Rect& GetDrawClip() const { return mClipRECT; }

  // ---- Size and scale -------------------------------------------------------------------
  void Resize(int32_t w, int32_t h, float scale, bool needsPlatformResize = true);
  // The window follows the new scale unless it was just made at that size (resizeWindow false).
  void SetScreenScale(float scale, bool resizeWindow = true);
  void SetScaleLimits(float lo, float hi);
  // The window's pixel size at a draw scale (what Resize gives it at the present screen scale).
  void WindowSizeAtScale(float scale, int32_t& w, int32_t& h) const;
  float GetMinScale() const { return mMinScale; }
  float GetMaxScale() const { return mMaxScale; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  int32_t FPS() const { return mFPS; }
  float GetDrawScale() const { return mDrawScale; }
  float GetScreenScale() const { return mScreenScale; }
  Rect GetBounds() const { return Rect(0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight)); }
  int32_t GetCursorType() const { return mCursorType; }
  bool IsCursorHidden() const { return mCursorHidden; }
  IGEditorDelegate* GetDelegate() const { return mDelegate; }

  // ---- Resource look-up -------------------------------------------------------------------
  EResourceLocation FindScaledImage(const char* name, const char* ext, TextBuffer& path, int32_t targetScale,
                                    int32_t& foundScale);
  APIBitmap* FindCachedBitmap(const char* name, int32_t targetScale, int32_t& foundScale);
  // The scales FindScaledImage tries, in order, for a target scale.
  static std::vector<int32_t> ScaleSearchOrder(int32_t targetScale);
  void SetResourcePath(const char* path) { mResourcePath.Set(path); }

protected:
  // Resolves a resource name or file path (0 not found, 1 file, 2 module resource). The
  // default looks for a file only; the Windows layer also searches the module's resources.
  virtual EResourceLocation ResolveResource(const char* name, const char* type, TextBuffer& result);
  // Reads a module resource into out; false when there is none.
  virtual bool LoadResourceBytes(const char* name, const char* type, GrowableBuffer& out) { return false; }
  // Opens a file by its UTF-8 path (the Windows layer opens non-ASCII paths through the wide API).
  virtual std::FILE* OpenResourceFile(const char* path, const char* mode) { return std::fopen(path, mode); }

  void ShowPopupMenuImpl(IControl* control, IPopupMenu& menu, const Rect& bounds, int32_t valIdx,
                         bool isContext);
  // The window layer brackets each handler; true from the last one to leave when the context was
  // deleted meanwhile: the caller deletes it then.
  void EnterHandler() { ++mHandlerDepth; }
  bool LeaveHandler() { return --mHandlerDepth == 0 && mDeletePending; }
  // One captured pointer: the control and the edit gestures its press began.
  struct Capture {
    IControl* control = nullptr;
    std::vector<int32_t> gestures;
  };
  void EndGestures(Capture& capture);
  // A captured control ignores the host's values (they must not fight the drag): let go, it
  // shows the plug-in's values again.
  void ShowParamValues(IControl& control);
  void EndResizeDrag();
  // Hairlines: a stroke a few device pixels wide, under a transform that only moves, is drawn
  // crisp: whole pixels wide (the stroke width given back in units) and centred on a pixel's
  // centre (odd widths) or edge (even). False, and nothing aligned, otherwise.
  bool HairlineWidth(float thickness, float& aligned, int32_t& pixels) const;
  float AlignToPixels(float coordinate, double offset, int32_t pixels) const;
  // A border's rect and width aligned the same way (unchanged when it is no hairline).
  Rect AlignedBorder(const Rect& bounds, float& thickness) const;
  void DrawSVGShapes(const SVGImage& image, const Color* strokeColor, const Color* fillColor,
                     const Blend* blend);

  PointerVector<IControl> mControls;
  std::unordered_map<int32_t, IControl*> mTagMap;
  ICornerResizerControl* mCornerResizer = nullptr;
  ITextEntryControl* mTextEntryControl = nullptr;
  IPopupMenu mPromptPopupMenu;
  int32_t mCursorType = 0;
  int32_t mWidth;
  int32_t mHeight;
  int32_t mFPS;
  float mScreenScale = 1.f;
  float mDrawScale;
  std::map<uint64_t, Capture> mCapturedMap;
  IControl* mMouseOver = nullptr;
  IControl* mInTextEntry = nullptr;
  int32_t mTextEntryValIdx = -1;
  IControl* mInPopupMenu = nullptr;
  int32_t mPopupMenuValIdx = -1;
  bool mIsContextMenu = false;
  int32_t mMouseOverIdx = -1;
  // Where the last press went down, and where the pointer was last seen (the window layer
  // updates the latter with every pointer message); both in editor units.
  float mLastPressX = -1.f, mLastPressY = -1.f;
  float mLastPointerX = -1.f, mLastPointerY = -1.f;
  float mMinScale = 0.5f, mMaxScale = 4.f;
  bool mEnableMouseOver = false;
  bool mEnableTooltips = false;
  bool mResizingInProcess = false;
  bool mLayoutOnResize = false;
  KeyHandlerFunc mKeyHandlerFunc;
  HostContextMenuFunc mHostContextMenuFunc;
  bool mCursorHidden = false;
  IGEditorDelegate* mDelegate;
  Rect mClipRECT;
  Matrix2D mTransform;
  std::deque<Matrix2D> mTransformStack;
  std::deque<Layer*> mLayers;
  void* mResourceModule = nullptr;
  TextBuffer mResourcePath;
  int64_t mFrameCount = 0;
  int32_t mHandlerDepth = 0;
  bool mDeletePending = false;
};

} // namespace igraphics
} // namespace ifx
