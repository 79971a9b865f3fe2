// IGraphicsWin: the editor's graphics context on Windows.
//
// A child window of the host's (or the standalone dialog's) parent, with its own WGL context,
// paced by a window timer or by a vertical-blank thread that only posts a counter message. Each
// display tick collects the dirty controls and invalidates their rects; the paint handler draws
// them through IGraphicsVector into the kept main framebuffer and swaps. Under Wine, where a GL
// child window's pixels never reach the screen, the editor window is a plain child instead: the
// GL context lives on a hidden window and the paint handler copies the painted rects from the
// main framebuffer into the window through GDI (gdi_present.h). Mouse, touch and keys are
// converted from window pixels to editor units (divided by draw scale x screen scale) and
// handed to the IGraphics dispatch. WM_PRINTCLIENT is answered from the main framebuffer, so a
// window capture sees what GL drew.
//
// Everything runs on the thread that opened the window, except the vertical-blank thread. No
// exception leaves the window procedure or the thread.
#pragma once

#include <windows.h>
// windows.h maps these names to its own W functions; here they are IGraphics operations.
#undef LoadBitmap
#undef DrawText

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/igraphics_vector.h"
#include "graphics/win/gdi_present.h"

namespace ifx {
namespace igraphics {

// DPI / 96 of the window (1.0 without GetDpiForWindow, exactly 1.0 at 96 DPI).
float GetWindowDpiScale(HWND window);

enum class TextEntryState : int32_t { None = 0, Editing = 1, Updated = 2, Cancel = 3, Commit = 4 };

class IGraphicsWin : public IGraphicsVector {
public:
  static constexpr UINT kDisplayTickMessage = WM_USER + 1;
  static constexpr UINT_PTR kTimerId = 2;
  static constexpr const wchar_t* kWindowClass = L"IPluginWndClass";

  IGraphicsWin(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps = 0, float scale = 1.f);
  ~IGraphicsWin() override;

  // ---- Window ------------------------------------------------------------------
  void* OpenWindow(void* parent) override;
  void CloseWindow() override;
  void* GetWindow() override { return mWnd; }
  bool HasWindow() override { return mWnd != nullptr; }
  float GetWindowScale() const override { return mScreenScale; }
  bool GetTouchSupport() const override;
  void ResizeWindow(int32_t w, int32_t h, bool parentAlreadyResized) override;
  void MakeGLContextCurrent() override;
  void RestoreGLContext() override;
  const char* GetPlatformName() const override { return "win32"; }

  // ---- Fonts (the process-wide Windows font caches) -----------------------------------
  PlatformFont* LoadSystemFont(const char* fontID, const char* family, int32_t style) override;
  PlatformFont* LoadNativeFontFromMemory(const char* fontID, const void* data, int32_t dataSize) override;
  PlatformFont* LoadNativeFont(const char* fontID, const char* fileNameOrResID) override;
  void CacheNativeFont(const char* fontID, PlatformFont* font) override;
  void RemoveNativeFont(PlatformFont* font) override;

  // ---- Pointer -------------------------------------------------------------------
  void GetPointerPosition(float& x, float& y) const override;
  void HidePointer(bool hide, bool lock = true) override;
  void MovePointer(float x, float y) override;
  int32_t SetPointerShape(int32_t type) override;
  void CancelNativeTextEntry() override;

  // ---- Pacing ----------------------------------------------------------------------
  // The display tick: counter 0 from the timer, the posted counter from the vertical-blank thread.
  void OnDisplayTimer(uint32_t counter);
  // floor(1000 / fps) ms, 15 when that is under 20 (or fps is not positive).
  static UINT TimerPeriodMs(int32_t fps);
  bool IsVSyncMode() const { return mVSync; }
  // True when frames reach the window through GDI copies (under Wine), false when it swaps.
  bool PresentsThroughGdi() const { return mGdiPresent; }
  uint32_t VBlankCount() const { return mVBlank ? mVBlank->counter.load() : 0; }

  PointerRecord MakePointerRecord(LPARAM lParam, WPARAM wParam);
  // The inputs of one WM_TOUCH (screen positions in hundredths of a pixel).
  void OnTouchInputs(const TOUCHINPUT* inputs, UINT n);
  void SetTooltipText(const char* text);
  TextEntryState GetTextEntryState() const { return mTextEntryState; }

  static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

  // ---- Native services (win_services_members.cpp) -------------------------------------
  IPopupMenu* ShowNativePopupMenu(IPopupMenu& menu, const Rect& bounds, bool& isAsync) override;
  void CreateNativeTextEntry(int32_t paramIdx, const TextStyle& text, const Rect& bounds, int32_t length,
                             const char* str) override;
  int32_t ShowMessageDialog(const char* text, const char* caption, int32_t buttons,
                            std::function<void(int32_t)> completion = nullptr) override;
  using PathCompletion = std::function<void(const TextBuffer&, const TextBuffer&)>;
  void ShowFileDialog(TextBuffer& fileName, TextBuffer& path, int32_t action = 0, const char* ext = "",
                      PathCompletion completion = nullptr) override;
  void ShowFolderDialog(TextBuffer& dir, PathCompletion completion = nullptr) override;
  bool ShowColorDialog(Color& color, const char* prompt = "",
                       std::function<void(const Color&)> completion = nullptr) override;
  bool ReadClipboardText(TextBuffer& str) override;
  bool WriteClipboardText(const char* str) override;
  bool WriteClipboardFilePath(const char* path) override;
  bool OpenLink(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
                const char* errMsgOnFailure = nullptr) override;
  bool RevealInFileBrowser(const char* path, bool select = false) override;
  bool DragFileOut(const char* path) override;
  // The native text entry's window procedure (keys, focus and the characters a parameter takes).
  static LRESULT CALLBACK ParamEditProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND GetTextEntryWindow() const { return mTextEntryWnd; }

protected:
  EResourceLocation ResolveResource(const char* name, const char* type, TextBuffer& result) override;
  bool LoadResourceBytes(const char* name, const char* type, GrowableBuffer& out) override;
  std::FILE* OpenResourceFile(const char* path, const char* mode) override;

  // Window-procedure body; may throw, the caller catches.
  LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  // Copies the main framebuffer into dc at its origin.
  void PrintClient(HDC dc);
  // Copies the rects (window pixels) of the main framebuffer into dc; GL context current.
  void CopyMainFramebuffer(HDC dc, const RECT* rects, int32_t n);
  LRESULT OnKey(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // The UTF-8 text of a pressed key (empty for keys without text); false when the key makes
  // no single character the editor can take (a dead key, two characters).
  bool KeyDownText(HWND hWnd, WPARAM vk, LPARAM lParam, char (&text)[5]);
  void OnTouch(WPARAM wParam, LPARAM lParam);
  void OnMouseMove(WPARAM wParam, LPARAM lParam);
  void OnMouseWheelMessage(WPARAM wParam, LPARAM lParam);
  void ReleaseOwnCapture();
  void HideTooltip() override { ClearTooltip(); }
  void ClearTooltip();
  void DestroyEditWindow();
  void StartPacing();
  void StopPacing();
  // What the vertical-blank thread shares with the window. Both hold it, so it outlives
  // whichever lets go first: a thread that CloseWindow's wait gave up on still finds it.
  struct VBlankState {
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> counter{0}; // incremented before every post
    std::atomic<HWND> target{nullptr};
    HMODULE module = nullptr; // this module, held while the thread runs
  };
  static DWORD WINAPI VBlankThread(LPVOID param); // param: a new std::shared_ptr<VBlankState>
  static void RunVBlankThread(VBlankState& state);
  static void PostTick(VBlankState& state);
  RECT ToWindowRect(const Rect& r) const;

  HGLRC mHGLRC = nullptr;
  HGLRC mSavedGLRC = nullptr;
  HDC mSavedDC = nullptr;
  HWND mWnd = nullptr;
  // The window whose device context carries the GL pixel format: the editor window itself, or
  // with GDI presenting a hidden one.
  HWND mGLWnd = nullptr;
  // Chosen when the window opens: under Wine frames are copied through GDI. Tests may set it.
  bool mGdiPresent = RunningUnderWine();
  FramebufferCopy mFramebufferCopy;
  std::vector<RECT> mPaintRects;
  HWND mTextEntryWnd = nullptr;
  HWND mTooltipWnd = nullptr;
  HWND mParentWnd = nullptr;
  HDC mWindowDC = nullptr;
  std::shared_ptr<VBlankState> mVBlank;
  HANDLE mVBlankThread = INVALID_HANDLE_VALUE;
  DWORD mVBlankJoinMs = 10000; // CloseWindow waits this long for the thread, then goes on
  uint32_t mVBlankSkipUntil = 0;
  bool mVSync = false;
  TextStyle mTextEntryStyle;
  Rect mTextEntryRect;
  TextEntryState mTextEntryState = TextEntryState::None;
  bool mShowingTooltip = false;
  float mHiddenCursorX = 0.f, mHiddenCursorY = 0.f;
  int32_t mTooltipIdx = -1;
  bool mCursorLocked = false;
  bool mPointerFromTouch = false;
  bool mReleasingCapture = false;
  float mWindowDpiScale = 1.f; // the window's display scale as last followed
  int32_t mWheelRemainder = 0; // wheel units short of a whole notch (120)
  std::unordered_map<uint64_t, PointerRecord> mTouchMap;
  std::unordered_map<uint32_t, std::array<char, 5>> mKeyDownText; // text of each key held down
  // Native services: the window message boxes hang on, and the native text entry.
  HWND mMainWnd = nullptr;
  DWORD mPID = 0;
  TextBuffer mMainWndClassName;
  WNDPROC mParamEditProc = nullptr;
  HFONT mEditFont = nullptr;
  const IParam* mEditParam = nullptr;
};

} // namespace igraphics
} // namespace ifx
