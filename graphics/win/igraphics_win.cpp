/*
 * Runs the editor as a Win32 child window drawn with OpenGL. OpenWindow registers the shared class
 * and creates the window. It puts the GL context on that window, or on a hidden window when GDI
 * presents, then builds the draw context and the tooltip. WndProc finds the object through
 * GWLP_USERDATA and passes messages to HandleMessage. Frames are paced by a vertical-blank thread
 * posting kDisplayTickMessage, or by WM_TIMER. OnDisplayTimer turns dirty rects into invalid
 * window rects, and OnPaint draws them with the context current, then swaps or copies. Pointer,
 * wheel, key, touch and drop positions go from window pixels to editor coordinates by dividing by
 * GetCombinedScale.
 */
#include "graphics/win/igraphics_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ig_editor_delegate.h"
#include "core/utf8.h"
#include "core/win_resources.h"
#include "core/win_text.h"
#include "graphics/igraphics_vector_gl.h"
#include "graphics/key_codes.h"
#include "graphics/renderer/gl_loader.h"
#include "graphics/win/drag_drop.h"
#include "graphics/win/gdi_present.h"
#include "graphics/win/gl_lookup_win.h"
#include "graphics/win/win_font.h"

namespace ifx {
namespace igraphics {

// The window's virtual-key codes go into KeyEvent as they come.
static_assert(kVkBack == VK_BACK && kVkReturn == VK_RETURN && kVkSpace == VK_SPACE &&
                  kVkDelete == VK_DELETE && kVkNumpad0 == VK_NUMPAD0 && kVkF1 == VK_F1 &&
                  kVkScroll == VK_SCROLL,
              "KeyEvent codes are Windows virtual-key codes");

namespace {

// ---- Process-wide state (UI thread) ------------------------------------------------------------

int32_t gWindowCount = 0;

using GetDpiForWindowFunc = UINT(WINAPI*)(HWND);
// Looked up from user32 on first use. While it stays null, GetWindowDpiScale reports 1.
GetDpiForWindowFunc gGetDpiForWindow = nullptr;

// The display's vertical-blank wait, looked up in gdi32 at run time (no header declares it).
using D3DKMT_HANDLE = UINT;
struct OpenAdapterFromHdc {
  HDC hDc;
  D3DKMT_HANDLE hAdapter;
  LUID AdapterLuid;
  UINT VidPnSourceId;
};
struct CloseAdapterArgs {
  D3DKMT_HANDLE hAdapter;
};
struct WaitForVerticalBlankEvent {
  D3DKMT_HANDLE hAdapter;
  D3DKMT_HANDLE hDevice;
  UINT VidPnSourceId;
};
using OpenAdapterFunc = LONG(APIENTRY*)(OpenAdapterFromHdc*);
using CloseAdapterFunc = LONG(APIENTRY*)(const CloseAdapterArgs*);
using WaitVBlankFunc = LONG(APIENTRY*)(const WaitForVerticalBlankEvent*);

// Mouse messages whose extra info matches kTouchSignature under this mask are treated by
// HandleMessage as made from touch.
constexpr DWORD kTouchSignatureMask = 0xFFFFFF00u;
constexpr DWORD kTouchSignature = 0xFF515700u;
// In pixels, passed to TTM_SETMAXTIPWIDTH so longer tips wrap.
constexpr int32_t kTooltipMaxWidth = 250;

bool KeyDown(int vk) {
  // The high bit of GetKeyState is the key's state as of the message being handled, not the live
  // key.
  return (GetKeyState(vk) & 0x8000) != 0;
}

} // namespace

float GetWindowDpiScale(HWND window) {
  if (!gGetDpiForWindow) {
    if (HMODULE user32 = LoadLibraryW(L"user32.dll"))
      gGetDpiForWindow = reinterpret_cast<GetDpiForWindowFunc>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  }
  if (!gGetDpiForWindow) return 1.f;
  const UINT dpi = gGetDpiForWindow(window);
  // 96 DPI is scale 1, so 144 gives 1.5 and 192 gives 2. A reply of 0 counts as 1.
  if (dpi == 96 || dpi == 0) return 1.f;
  return static_cast<float>(dpi) / 96.f;
}

// ---- Life ---------------------------------------------------------------------------------------

IGraphicsWin::IGraphicsWin(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps, float scale)
    : IGraphicsVector(dlg, w, h, fps, scale, &GL2SurfaceOps()) {
  WinFonts::AcquireCaches();
  // Room for eight touch points before a rehash.
  mTouchMap.reserve(8);
  mTouchMap.max_load_factor(1.f);
  // Vertical-blank pacing from Windows 8 (6.2) on.
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 2;
  version.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  // mVSync selects the vertical-blank thread in StartPacing and the tick checks in OnDisplayTimer;
  // otherwise a timer paces the frames.
  mVSync =
      VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

IGraphicsWin::~IGraphicsWin() {
  DestroyEditWindow();
  CloseWindow();
  // After the window: its text entry may still use a cached font handle until then.
  WinFonts::ReleaseCaches();
}

UINT IGraphicsWin::TimerPeriodMs(int32_t fps) {
  // Periods under 20 ms all become 15 ms. Example: 60 fps floors 16.67 to 16 and gives 15, 30 fps
  // gives 33, 50 fps gives exactly 20 and keeps it, and zero or negative fps gives 15.
  if (fps <= 0) return 15;
  const UINT period = static_cast<UINT>(std::floor(1000.f / static_cast<float>(fps)));
  return period < 20 ? 15 : period;
}

// ---- Resources ----------------------------------------------------------------------------------

EResourceLocation IGraphicsWin::ResolveResource(const char* name, const char* type, TextBuffer& result) {
  if (!name || !*name) return EResourceLocation::kNotFound;
  const int32_t found =
      ResolveResourceName(name, type ? type : "", result, static_cast<HMODULE>(GetResourceModule()));
  // A result of 2 maps to a resource in the module and 1 to an absolute path. Anything else falls
  // through to the base class.
  if (found == 2) return EResourceLocation::kWinBinary;
  if (found == 1) return EResourceLocation::kAbsolutePath;
  // Relative names are looked for under the resource path like everywhere else.
  return IGraphics::ResolveResource(name, type, result);
}

bool IGraphicsWin::LoadResourceBytes(const char* name, const char* type, GrowableBuffer& out) {
  int32_t size = 0;
  const void* data =
      LoadResourceData(name, type ? type : "", size, static_cast<HMODULE>(GetResourceModule()));
  if (!data || size <= 0) return false;
  out.Resize(size);
  // A buffer that could not grow to the full size fails rather than taking a short copy.
  if (out.Size() != size) return false;
  std::memcpy(out.Data(), data, static_cast<size_t>(size));
  return true;
}

std::FILE* IGraphicsWin::OpenResourceFile(const char* path, const char* mode) {
  return OpenFileUtf8(path, mode);
}

// ---- Fonts ----------------------------------------------------------------------------------------

PlatformFont* IGraphicsWin::LoadSystemFont(const char* fontID, const char* family, int32_t style) {
  return WinFonts::LoadSystemFont(fontID, family, style);
}

PlatformFont* IGraphicsWin::LoadNativeFontFromMemory(const char* fontID, const void* data, int32_t dataSize) {
  return WinFonts::LoadNativeFontFromMemory(fontID, data, dataSize);
}

PlatformFont* IGraphicsWin::LoadNativeFont(const char* fontID, const char* fileNameOrResID) {
  return WinFonts::LoadNativeFont(fontID, fileNameOrResID, static_cast<HMODULE>(GetResourceModule()));
}

void IGraphicsWin::CacheNativeFont(const char* fontID, PlatformFont* font) {
  WinFonts::CacheNativeFont(fontID, font);
}

void IGraphicsWin::RemoveNativeFont(PlatformFont* font) {
  WinFonts::RemoveInstalledFont(font);
}

// ---- GL context ----------------------------------------------------------------------------------

void IGraphicsWin::MakeGLContextCurrent() {
  if (!mWnd || !mHGLRC) return;
  // Whatever context and DC were current are saved so RestoreGLContext can put them back.
  mSavedDC = wglGetCurrentDC();
  mSavedGLRC = wglGetCurrentContext();
  wglMakeCurrent(GetDC(mGLWnd), mHGLRC);
}

void IGraphicsWin::RestoreGLContext() {
  if (!mWnd || !mHGLRC) return;
  ReleaseDC(mGLWnd, mWindowDC);
  wglMakeCurrent(mSavedDC, mSavedGLRC);
  mSavedDC = nullptr;
  mSavedGLRC = nullptr;
}

// ---- Open and close -------------------------------------------------------------------------------

void* IGraphicsWin::OpenWindow(void* parent) {
  mParentWnd = static_cast<HWND>(parent);
  const float dpi = GetWindowDpiScale(mParentWnd);
  // Only the whole part of the display scale sizes the window: at 1.5 it opens at scale 1, and
  // OnDisplayTimer moves it to 1.5 later. Example: width 400 and draw scale 1 at scale 2.0 gives
  // 800 pixels.
  const int32_t n = std::max(1, static_cast<int32_t>(dpi));
  mWindowDpiScale = static_cast<float>(n);
  int32_t x = 0, y = 0;
  int32_t w = static_cast<int32_t>(mWidth * mDrawScale) * n;
  int32_t h = static_cast<int32_t>(mHeight * mDrawScale) * n;

  if (mWnd) {
    // Reopening keeps the window's place in its parent and its pixel size. The place counts from
    // the parent's client area, where a child window is positioned.
    RECT windowRect{};
    GetWindowRect(mWnd, &windowRect);
    POINT origin{windowRect.left, windowRect.top};
    ScreenToClient(GetParent(mWnd), &origin);
    CloseWindow();
    x = origin.x;
    y = origin.y;
    w = windowRect.right - windowRect.left;
    h = windowRect.bottom - windowRect.top;
    mParentWnd = static_cast<HWND>(parent);
  }

  HINSTANCE instance = static_cast<HINSTANCE>(GetResourceModule());
  // The class is shared by every editor window in the process. The first registers it, and through
  // gWindowCount the last close or a failed creation unregisters it.
  if (gWindowCount++ == 0) {
    WNDCLASSW wc{};
    // CS_DBLCLKS is needed for double-click messages. CS_OWNDC gives each window a private DC that
    // keeps its pixel format and stays valid after release, which lets mWindowDC be kept past the
    // ReleaseDC below.
    wc.style = CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
  }

  // The object travels in the create parameters so WndProc can attach it during WM_CREATE, before
  // CreateWindowExW returns.
  mWnd =
      CreateWindowExW(0, kWindowClass, L"IPlugin", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                      x, y, w, h, mParentWnd, nullptr, instance, this);
  if (mWnd) {
    // With GDI presenting the editor window never gets a GL pixel format: under Wine that alone
    // would put an X window that never shows its pixels over it.
    mGLWnd = mGdiPresent ? CreateHiddenGLWindow(instance) : mWnd;
    if (!mGLWnd) {
      mGdiPresent = false;
      mGLWnd = mWnd;
    }
    mCompositeToWindow = !mGdiPresent;
    mWindowDC = GetDC(mGLWnd);
    ReleaseDC(mGLWnd, mWindowDC);

    HDC dc = GetDC(mGLWnd);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    // Picks the closest format the driver has to this request. When none is found, SetPixelFormat
    // is skipped and context creation decides.
    const int format = ChoosePixelFormat(dc, &pfd);
    if (format != 0) SetPixelFormat(dc, format, &pfd);
    mHGLRC = wglCreateContext(dc);
    const bool current = mHGLRC && wglMakeCurrent(dc, mHGLRC);
    const bool glReady = current && EnsureGLEntryPoints();
    // Clears any error left from creating the context, so a later GetError reports only newer
    // ones.
    if (glReady && gl.GetError) gl.GetError();
    ReleaseDC(mGLWnd, dc);

    if (glReady) CreateDrawContext();
    // Without OpenGL 2 (or a renderer on it) the window could show nothing: it is no editor.
    if (!GetBackendContext()) {
      wglMakeCurrent(nullptr, nullptr);
      CloseWindow();
      return nullptr;
    }
    // The scale is set only once the draw context exists, and the editor is populated after that.
    SetScreenScale(static_cast<float>(n), false);
    mDelegate->PopulateEditor(this);
    if (GetTouchSupport()) RegisterTouchWindow(mWnd, 0);
    MarkAllDirty();

    if (TooltipsEnabled()) {
      INITCOMMONCONTROLSEX icc{};
      icc.dwSize = sizeof(icc);
      icc.dwICC = ICC_TAB_CLASSES;
      // Common controls are initialised before the tooltip class is created; when that fails,
      // tooltips are turned off below.
      if (InitCommonControlsEx(&icc)) {
        mTooltipWnd = CreateWindowExW(
            0, TOOLTIPS_CLASSW, nullptr,
            WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, mWnd, nullptr, instance, nullptr);
      }
      if (mTooltipWnd) {
        SetWindowPos(mTooltipWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        TOOLINFOW ti{};
        ti.cbSize = TTTOOLINFOW_V2_SIZE;
        // TTF_SUBCLASS lets the tooltip see the window's mouse messages itself. TTF_IDISHWND makes
        // the whole window a single tool, whose text is swapped for each control.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = mWnd;
        ti.uId = reinterpret_cast<UINT_PTR>(mWnd);
        ti.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(mTooltipWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        SendMessageW(mTooltipWnd, TTM_SETMAXTIPWIDTH, 0, kTooltipMaxWidth);
      } else {
        SetTooltipsEnabled(false);
      }
    }
    // The context is left current nowhere; painting makes it current each time.
    wglMakeCurrent(nullptr, nullptr);
  } else if (--gWindowCount == 0) {
    UnregisterClassW(kWindowClass, instance);
  }
  if (!mWnd) return nullptr;
  mDelegate->OnEditorOpened();
  return mWnd;
}

void IGraphicsWin::CloseWindow() {
  if (!mWnd) return;
  // Stopped first so no tick reaches a window that is being taken down.
  StopPacing();
  // A press that was going on ends here: no control keeps the pointer or a hidden cursor.
  ReleaseOwnCapture();
  DestroyEditWindow();
  // The draw context's resources are GL objects, so the context must be current while they are
  // deleted.
  MakeGLContextCurrent();
  DestroyDrawContext();
  RestoreGLContext();
  wglMakeCurrent(nullptr, nullptr);
  if (mHGLRC) wglDeleteContext(mHGLRC);
  mHGLRC = nullptr;
  mWindowDC = nullptr;
  if (mTooltipWnd) {
    DestroyWindow(mTooltipWnd);
    mTooltipWnd = nullptr;
    mShowingTooltip = false;
    mTooltipIdx = -1;
  }
  HWND wnd = mWnd;
  mWnd = nullptr;
  // Detached before destruction, so WndProc finds no object for the messages DestroyWindow sends
  // and passes them to DefWindowProcW.
  SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
  DestroyWindow(wnd);
  // A separate hidden GL window exists only when GDI presenting was kept.
  if (mGLWnd != wnd) DestroyHiddenGLWindow(mGLWnd);
  mGLWnd = nullptr;
  mTouchMap.clear();
  if (--gWindowCount == 0) UnregisterClassW(kWindowClass, static_cast<HINSTANCE>(GetResourceModule()));
}

void IGraphicsWin::StartPacing() {
  if (!mVSync) {
    SetTimer(mWnd, kTimerId, TimerPeriodMs(mFPS), nullptr);
    return;
  }
  // Both the window and the thread own the state. The thread gets its own shared_ptr on the heap
  // and deletes it when done, so the state outlives whichever side finishes last.
  auto state = std::make_shared<VBlankState>();
  state->target = mWnd;
  // The thread holds this module: a host may unload the plug-in while a thread that outlived
  // CloseWindow's wait is still on its way out.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&VBlankThread),
                     &state->module);
  auto* held = new std::shared_ptr<VBlankState>(state);
  HANDLE thread = CreateThread(nullptr, 0, VBlankThread, held, 0, nullptr);
  mVBlank = state;
  // INVALID_HANDLE_VALUE tells StopPacing there is no thread.
  mVBlankThread = thread ? thread : INVALID_HANDLE_VALUE;
  if (!thread) {
    if (state->module) FreeLibrary(state->module);
    delete held;
    // Without the thread the timer paces the frames.
    SetTimer(mWnd, kTimerId, TimerPeriodMs(mFPS), nullptr);
  }
}

void IGraphicsWin::StopPacing() {
  KillTimer(mWnd, kTimerId);
  if (mVBlankThread != INVALID_HANDLE_VALUE) {
    // The window goes first: a thread that misses the stop posts to nothing.
    mVBlank->target = nullptr;
    mVBlank->stop = true;
    // Waits at most mVBlankJoinMs. A thread still running after that finds stop set and a null
    // target.
    WaitForSingleObject(mVBlankThread, mVBlankJoinMs);
    CloseHandle(mVBlankThread);
    mVBlankThread = INVALID_HANDLE_VALUE;
  }
}

// ---- Vertical-blank thread ------------------------------------------------------------------------------

DWORD WINAPI IGraphicsWin::VBlankThread(LPVOID param) {
  auto* held = static_cast<std::shared_ptr<VBlankState>*>(param);
  // Read before the state is released, because the module reference goes last, through
  // FreeLibraryAndExitThread, so the code is not unloaded under the returning thread.
  const HMODULE module = (*held)->module;
  RunVBlankThread(**held);
  delete held;
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

void IGraphicsWin::PostTick(VBlankState& state) {
  // Numbering starts at 1. OnDisplayTimer treats 0 as a timer message, which skips the tick
  // checks.
  const uint32_t n = ++state.counter;
  if (HWND target = state.target.load()) PostMessageW(target, kDisplayTickMessage, n, 0);
}

void IGraphicsWin::RunVBlankThread(VBlankState& state) {
  // Highest priority, so posting after each blank is not delayed by other threads.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  HMODULE gdi = LoadLibraryW(L"gdi32.dll");
  auto find = [&](const char* name) {
    return gdi ? reinterpret_cast<void*>(GetProcAddress(gdi, name)) : nullptr;
  };
  auto openAdapter = reinterpret_cast<OpenAdapterFunc>(find("D3DKMTOpenAdapterFromHdc"));
  auto closeAdapter = reinterpret_cast<CloseAdapterFunc>(find("D3DKMTCloseAdapter"));
  auto waitVBlank = reinterpret_cast<WaitVBlankFunc>(find("D3DKMTWaitForVerticalBlankEvent"));
  // Without the three gdi32 functions, the thread posts a tick about every 16 ms.
  if (!openAdapter || !closeAdapter || !waitVBlank) {
    while (!state.stop) {
      Sleep(16);
      PostTick(state);
    }
    if (gdi) FreeLibrary(gdi);
    return;
  }
  bool open = false;
  DWORD lastFailure = 0;
  bool failedBefore = false;
  WaitForVerticalBlankEvent wait{};
  while (!state.stop) {
    if (!open) {
      // After a failed open, retries come at most once a second, with 16 ms ticks in between. The
      // unsigned subtraction stays correct across GetTickCount wrap-around.
      if (failedBefore && GetTickCount() - lastFailure < 1000) {
        Sleep(16);
        PostTick(state);
        continue;
      }
      HWND target = state.target.load();
      OpenAdapterFromHdc request{};
      // The adapter is found from the window's DC at open time.
      request.hDc = GetDC(target);
      if (openAdapter(&request) < 0) {
        lastFailure = GetTickCount();
        failedBefore = true;
        ReleaseDC(target, request.hDc);
        Sleep(16);
        PostTick(state);
        continue;
      }
      wait.hAdapter = request.hAdapter;
      wait.hDevice = 0;
      wait.VidPnSourceId = request.VidPnSourceId;
      open = true;
      ReleaseDC(target, request.hDc);
    }
    // A failed wait closes the adapter so the next pass reopens it. The 16 ms pause keeps the loop
    // from spinning.
    if (waitVBlank(&wait) < 0) {
      CloseAdapterArgs args{wait.hAdapter};
      closeAdapter(&args);
      open = false;
      Sleep(16);
    }
    // A tick is posted after every wait, whether it failed or not.
    PostTick(state);
  }
  if (open) {
    CloseAdapterArgs args{wait.hAdapter};
    closeAdapter(&args);
  }
  FreeLibrary(gdi);
}

// ---- Display tick and paint
// ---------------------------------------------------------------------------------

RECT IGraphicsWin::ToWindowRect(const Rect& r) const {
  // Rounded outwards so a partly covered pixel is still repainted. Example: at scale 1.5, left
  // 10.3 gives 15 and right 20.1 gives 31.
  const float s = GetCombinedScale();
  RECT out;
  out.left = static_cast<LONG>(std::floor(r.L * s));
  out.top = static_cast<LONG>(std::floor(r.T * s));
  out.right = static_cast<LONG>(std::ceil(r.R * s));
  out.bottom = static_cast<LONG>(std::ceil(r.B * s));
  return out;
}

void IGraphicsWin::OnDisplayTimer(uint32_t counter) {
  if (!mWnd) return;
  // A tick is dropped while a skip is pending or when its number differs from VBlankCount(), so
  // only the newest queued tick paints. Timer messages (counter 0) bypass this.
  if (mVSync && counter != 0) {
    const uint32_t current = VBlankCount();
    if (mVBlankSkipUntil != 0 && mVBlankSkipUntil > current) return;
    mVBlankSkipUntil = 0;
    if (counter != current) return;
  }

  // Text entry requests flagged by message handlers are carried out here, and use up the whole
  // tick.
  if (mTextEntryWnd && mTextEntryState != TextEntryState::None) {
    if (mTextEntryState == TextEntryState::Cancel) {
      DestroyEditWindow();
      mInTextEntry = nullptr;
    } else if (mTextEntryState == TextEntryState::Commit) {
      // At most 256 UTF-16 units. Their UTF-8 form needs at most 3 bytes per unit, which 1024
      // bytes holds.
      wchar_t text[257] = {};
      SendMessageW(mTextEntryWnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
      char utf8[1024] = {};
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
      ApplyTextEntryResult(utf8);
      DestroyEditWindow();
    }
    mTextEntryState = TextEntryState::None;
    return;
  }

  // Not during a captured press, so a drag never sees the scale change.
  if (!GetCapture()) {
    // The window's display scale is followed when it changes (the window opened at its whole
    // part, or moved to another monitor); a scale the host set since is left alone.
    const float s = GetWindowDpiScale(mWnd);
    if (s != mWindowDpiScale) {
      mWindowDpiScale = s;
      if (s != mScreenScale) SetScreenScale(s);
    }
  }

  RectList rects;
  if (!CollectDirtyRects(rects)) return;
  // Cleared before painting, so changes made while painting stay dirty for the next tick.
  MarkAllClean();
  for (int32_t i = 0; i < rects.Size(); ++i) {
    const RECT r = ToWindowRect(rects.Get(i));
    InvalidateRect(mWnd, &r, FALSE);
  }
  if (mTextEntryWnd) {
    const RECT r = ToWindowRect(mTextEntryRect);
    // The native entry's area is validated so the editor does not paint over it. UpdateWindow then
    // sends WM_PAINT at once.
    ValidateRect(mWnd, &r);
    UpdateWindow(mWnd);
    mTextEntryState = TextEntryState::Updated;
  } else {
    UpdateWindow(mWnd);
    // When painting ran past the next blank, ticks are skipped until one past the current count.
    // Example: painting tick 10 ends with the count at 11, so skip-until becomes 12; queued tick
    // 11 is dropped and tick 12 paints.
    if (mVSync && counter != 0 && VBlankCount() != counter) mVBlankSkipUntil = VBlankCount() + 1;
  }
}

void IGraphicsWin::OnPaint() {
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // Read without erasing. Each window rect becomes an editor rect by dividing by the scale and
  // rounding outwards.
  const int type = GetUpdateRgn(mWnd, region, FALSE);
  if (type == SIMPLEREGION || type == COMPLEXREGION) {
    const float s = GetCombinedScale();
    RectList rects;
    mPaintRects.clear();
    auto add = [&](const RECT& r) {
      mPaintRects.push_back(r);
      rects.Add(Rect(std::floor(r.left / s), std::floor(r.top / s), std::ceil(r.right / s),
                     std::ceil(r.bottom / s)));
    };
    bool done = false;
    if (type == COMPLEXREGION) {
      // The header and rects must fit in 1024 bytes; after the 32-byte header that leaves room for
      // 62 rects. A larger region is painted as its bounding box.
      alignas(RGNDATA) unsigned char buffer[1024];
      const DWORD size = GetRegionData(region, 0, nullptr);
      if (size > 0 && size <= sizeof(buffer) &&
          GetRegionData(region, size, reinterpret_cast<RGNDATA*>(buffer))) {
        const auto* data = reinterpret_cast<const RGNDATA*>(buffer);
        const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
        for (DWORD i = 0; i < data->rdh.nCount; ++i)
          add(r[i]);
        done = true;
      }
    }
    if (!done) {
      RECT box{};
      GetRgnBox(region, &box);
      add(box);
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(mWnd, &ps);
    MakeGLContextCurrent();
    // mPaintRects keeps the same rects in window pixels for the GDI copy.
    Paint(rects);
    if (mGdiPresent)
      CopyMainFramebuffer(dc, mPaintRects.data(), static_cast<int32_t>(mPaintRects.size()));
    else
      SwapBuffers(mWindowDC);
    RestoreGLContext();
    EndPaint(mWnd, &ps);
  }
  // The whole window is validated even for an empty or failed region, so WM_PAINT does not repeat.
  ValidateRect(mWnd, nullptr);
  DeleteObject(region);
}

void IGraphicsWin::PrintClient(HDC dc) {
  // Answers WM_PRINTCLIENT from the main framebuffer, copying the whole client area at once.
  if (!dc || !mHGLRC) return;
  RECT client{};
  GetClientRect(mWnd, &client);
  MakeGLContextCurrent();
  CopyMainFramebuffer(dc, &client, 1);
  RestoreGLContext();
}

void IGraphicsWin::CopyMainFramebuffer(HDC dc, const RECT* rects, int32_t n) {
  // The main framebuffer holds the whole picture; the window's own may have been swapped away.
  if (!mMainFramebuffer || !mOps || !mOps->bindFramebuffer) return;
  int32_t w = 0, h = 0;
  MainFramebufferSize(w, h);
  // Bound for reading, then unbound back to InitialFramebuffer().
  mOps->bindFramebuffer(mMainFramebuffer, InitialFramebuffer());
  mFramebufferCopy.Copy(dc, rects, n, w, h);
  mOps->bindFramebuffer(nullptr, InitialFramebuffer());
}

// ---- Pointer
// -------------------------------------------------------------------------------------------------

PointerRecord IGraphicsWin::MakePointerRecord(LPARAM lParam, WPARAM wParam) {
  const float s = GetCombinedScale();
  PointerRecord r;
  // Signed 16-bit, so a captured drag left of or above the window gives negative values.
  r.x = static_cast<float>(static_cast<int16_t>(LOWORD(lParam))) / s;
  r.y = static_cast<float>(static_cast<int16_t>(HIWORD(lParam))) / s;
  mLastPointerX = r.x;
  mLastPointerY = r.y;
  r.ms.L = (wParam & MK_LBUTTON) != 0;
  r.ms.R = (wParam & MK_RBUTTON) != 0;
  r.ms.S = (wParam & MK_SHIFT) != 0;
  r.ms.C = (wParam & MK_CONTROL) != 0;
  // Alt is not in wParam, so it is read from the key state.
  r.ms.A = KeyDown(VK_MENU);
  return r;
}

void IGraphicsWin::GetPointerPosition(float& x, float& y) const {
  POINT p{};
  GetCursorPos(&p);
  if (mWnd) ScreenToClient(mWnd, &p);
  const float s = GetCombinedScale();
  x = p.x / s;
  y = p.y / s;
}

void IGraphicsWin::HidePointer(bool hide, bool lock) {
  // A repeated call with the same state does nothing, which keeps ShowCursor's display count
  // balanced.
  if (mCursorHidden == hide) return;
  if (hide) {
    mHiddenCursorX = mLastPointerX;
    mHiddenCursorY = mLastPointerY;
    ShowCursor(FALSE);
    // A locked pointer is put back where it was hidden after each drag step. Touch input never
    // locks it.
    mCursorLocked = lock && !mPointerFromTouch;
  } else {
    if (mCursorLocked) MovePointer(mHiddenCursorX, mHiddenCursorY);
    ShowCursor(TRUE);
    mCursorLocked = false;
  }
  IGraphics::HidePointer(hide, lock);
}

void IGraphicsWin::MovePointer(float x, float y) {
  if (mPointerFromTouch || !mWnd) return;
  const float s = GetCombinedScale();
  POINT p{static_cast<LONG>(std::lround(x * s)), static_cast<LONG>(std::lround(y * s))};
  ClientToScreen(mWnd, &p);
  // The position is read back because the system may clamp it, and the stored coordinates must
  // match where the pointer really is.
  if (!SetCursorPos(p.x, p.y)) return;
  GetCursorPos(&p);
  ScreenToClient(mWnd, &p);
  mLastPointerX = mHiddenCursorX = p.x / s;
  mLastPointerY = mHiddenCursorY = p.y / s;
}

int32_t IGraphicsWin::SetPointerShape(int32_t type) {
  static const LPCTSTR kCursors[] = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,        IDC_CROSS,  IDC_UPARROW,
                                     IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE,      IDC_SIZENS, IDC_SIZEALL,
                                     IDC_NO,       IDC_HAND,     IDC_APPSTARTING, IDC_HELP};
  // Types 0 to 13 index the table; any other value shows the arrow.
  const LPCTSTR id = type >= 0 && type < 14 ? kCursors[type] : IDC_ARROW;
  SetCursor(LoadCursorW(nullptr, id));
  return IGraphics::SetPointerShape(type);
}

bool IGraphicsWin::GetTouchSupport() const {
  return (GetSystemMetrics(SM_DIGITIZER) & NID_READY) != 0;
}

// ---- Native text entry (its window is made by the native services) ---------------------------------------

void IGraphicsWin::CancelNativeTextEntry() {
  // Only sets a flag; OnDisplayTimer removes the entry window on its next tick.
  if (mTextEntryWnd) mTextEntryState = TextEntryState::Cancel;
}

void IGraphicsWin::DestroyEditWindow() {
  if (!mTextEntryWnd) return;
  HWND edit = mTextEntryWnd;
  mTextEntryWnd = nullptr;
  // The saved window procedure is restored before DestroyWindow. The font is deleted only after
  // the window that used it is gone.
  if (mParamEditProc) SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(mParamEditProc));
  mParamEditProc = nullptr;
  DestroyWindow(edit);
  if (mEditFont) DeleteObject(mEditFont);
  mEditFont = nullptr;
  mEditParam = nullptr;
  if (mWnd) SetFocus(mWnd);
}

void IGraphicsWin::ClearTooltip() {
  if (!mShowingTooltip) return;
  SetTooltipText(nullptr);
  mShowingTooltip = false;
}

void IGraphicsWin::SetTooltipText(const char* text) {
  if (!mTooltipWnd) return;
  // Starts as an empty string, so null, empty or unconvertible text clears the tip.
  std::vector<wchar_t> wide(1, L'\0');
  if (text && *text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n > 0) {
      wide.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    }
  }
  TOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = mWnd;
  ti.uId = reinterpret_cast<UINT_PTR>(mWnd);
  ti.lpszText = wide.data();
  SendMessageW(mTooltipWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

// ---- Resize
// --------------------------------------------------------------------------------------------------

void IGraphicsWin::ResizeWindow(int32_t w, int32_t h, bool parentAlreadyResized) {
  if (!mWnd) return;
  RECT r{};
  GetWindowRect(mWnd, &r);
  // The change in size, not the new size, is applied to the parent and grandparent as well.
  const int32_t dw = w - (r.right - r.left), dh = h - (r.bottom - r.top);
  HWND parent = nullptr, grandparent = nullptr;
  RECT pr{}, gr{};
  // Only child windows that are not MDI children count, so the walk stops at a top-level or MDI
  // window.
  auto isChild = [](HWND wnd) {
    return (GetWindowLongW(wnd, GWL_STYLE) & WS_CHILD) &&
           !(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_MDICHILD);
  };
  if (isChild(mWnd)) {
    parent = GetParent(mWnd);
    if (parent) GetWindowRect(parent, &pr);
    if (parent && isChild(parent)) {
      grandparent = GetParent(parent);
      if (grandparent) GetWindowRect(grandparent, &gr);
    }
  }
  // The windows are looked up first, but nothing is resized when the size already matches.
  if (dw == 0 && dh == 0) return;
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE;
  SetWindowPos(mWnd, nullptr, 0, 0, (r.right - r.left) + dw, (r.bottom - r.top) + dh, flags);
  // Example: an editor going from 400x300 to 500x300 inside a 420-wide parent gives dw 100, and
  // the parent becomes 520 wide unless the caller resized it already.
  if (parentAlreadyResized) return;
  if (parent)
    SetWindowPos(parent, nullptr, 0, 0, (pr.right - pr.left) + dw, (pr.bottom - pr.top) + dh, flags);
  if (grandparent)
    SetWindowPos(grandparent, nullptr, 0, 0, (gr.right - gr.left) + dw, (gr.bottom - gr.top) + dh, flags);
}

// ---- Window procedure
// -----------------------------------------------------------------------------------------

LRESULT CALLBACK IGraphicsWin::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    if (msg == WM_CREATE) {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto* self = static_cast<IGraphicsWin*>(cs->lpCreateParams);
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      if (self) {
        // The window handle is known here already: the pacing source needs it.
        self->mWnd = hWnd;
        self->StartPacing();
      }
      SetFocus(hWnd);
      DragAcceptFiles(hWnd, TRUE);
      return 0;
    }
    auto* self = reinterpret_cast<IGraphicsWin*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // Messages before WM_CREATE, or after CloseWindow detached the object, go to DefWindowProcW.
    if (!self || self->mWnd != hWnd) return DefWindowProcW(hWnd, msg, wParam, lParam);
    // A handler may run a menu or dialog in which the host closes the editor: the context then
    // goes when the handler has returned, not under it.
    self->EnterHandler();
    LRESULT result = 0;
    try {
      result = self->HandleMessage(hWnd, msg, wParam, lParam);
    } catch (...) {
      // Caught here too, so that the context is still deleted when it should be.
    }
    // A true answer means the object was released while the handler ran and is deleted now.
    if (self->LeaveHandler()) delete self;
    return result;
  } catch (...) {
    // Nothing may unwind into the system's dispatcher.
    return 0;
  }
}

void IGraphicsWin::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  // No button held: a hover, which also asks for leave and hover notifications.
  if (!(wParam & (MK_LBUTTON | MK_RBUTTON))) {
    const PointerRecord r = MakePointerRecord(lParam, wParam);
    // Tracking is requested only when OnMouseOver accepts the move.
    if (!OnMouseOver(r.x, r.y, r.ms)) return;
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof(tme);
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = mWnd;
    tme.dwHoverTime = HOVER_DEFAULT;
    const int32_t idx = GetMouseOverIdx();
    if (TooltipsEnabled()) {
      if (idx != mTooltipIdx) {
        mTooltipIdx = idx;
        ClearTooltip();
      }
      // Asked again on every move until the tip shows: under Wine a request without it ends the
      // hover tracking, so a pointer that moved on inside a control never got its tip.
      if (idx >= 0 && !mShowingTooltip) tme.dwFlags |= TME_HOVER;
    }
    TrackMouseEvent(&tme);
    return;
  }
  // A drag: only while this window holds the pointer and no native text entry runs.
  const bool nativeEntry = GetTextEntryTarget() && !GetTextEntryControl();
  if (GetCapture() != mWnd || nativeEntry) return;
  const float oldX = mLastPointerX, oldY = mLastPointerY;
  PointerRecord r = MakePointerRecord(lParam, wParam);
  r.dX = r.x - oldX;
  r.dY = r.y - oldY;
  // A zero step is dropped. That includes the move caused by MovePointer's jump back to the hidden
  // position, since mLastPointer was already set there.
  if (r.dX == 0.f && r.dY == 0.f) return;
  OnMouseDrag({r});
  if (mCursorLocked) {
    // Put the pointer back where it was hidden; the drag goes on from there.
    const float hx = mHiddenCursorX, hy = mHiddenCursorY;
    MovePointer(hx, hy);
    mHiddenCursorX = hx;
    mHiddenCursorY = hy;
  }
}

void IGraphicsWin::ReleaseOwnCapture() {
  if (GetCapture() != mWnd) return;
  // Our own release is no lost capture: the release that follows ends the press.
  mReleasingCapture = true;
  ReleaseCapture();
  mReleasingCapture = false;
}

void IGraphicsWin::OnMouseWheelMessage(WPARAM wParam, LPARAM lParam) {
  // The wheel's position is in screen pixels.
  POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  ScreenToClient(mWnd, &p);
  PointerRecord r = MakePointerRecord(MAKELPARAM(p.x, p.y), wParam);
  // Fine wheels and touchpads send parts of a notch: they add up to whole notches, and a turn
  // that makes no whole notch turns nothing.
  const int32_t delta = static_cast<int16_t>(HIWORD(wParam));
  // A turn in the other direction discards what was kept. Example with WHEEL_DELTA 120: three
  // 40-unit steps give 0, 0, then one notch. -150 gives -1 notch and keeps -30, since the division
  // truncates toward zero.
  if ((delta > 0 && mWheelRemainder < 0) || (delta < 0 && mWheelRemainder > 0)) mWheelRemainder = 0;
  mWheelRemainder += delta;
  const int32_t notches = mWheelRemainder / WHEEL_DELTA;
  mWheelRemainder -= notches * WHEEL_DELTA;
  if (notches != 0) OnMouseWheel(r.x, r.y, r.ms, static_cast<float>(notches));
}

LRESULT IGraphicsWin::HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
  case WM_CAPTURECHANGED:
    // Another window took the pointer mid-press (a host dialog, a system menu): the press
    // never gets its release here, so it ends now.
    if (reinterpret_cast<HWND>(lParam) != hWnd && !mReleasingCapture) OnPointerCancel();
    return 0;
  case WM_KILLFOCUS: {
    // The keys went to another top-level window or another program: the editor's window lost
    // activation, and a press going on ends with it.
    HWND to = reinterpret_cast<HWND>(wParam);
    // Focus moving within the same top-level window keeps the press going.
    if (PointerCaptured() && (!to || GetAncestor(to, GA_ROOT) != GetAncestor(hWnd, GA_ROOT))) {
      OnPointerCancel();
      ReleaseOwnCapture();
    }
    return 0;
  }
  default: break;
  }
  // While the entry is being edited, a click in the editor cancels it, and every other message
  // takes the default path.
  if (mTextEntryWnd && mTextEntryState == TextEntryState::Editing) {
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) {
      mTextEntryState = TextEntryState::Cancel;
      return 0;
    }
    return DefWindowProcW(hWnd, msg, wParam, lParam);
  }
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK) || msg == WM_MOUSEHOVER || msg == WM_MOUSELEAVE) {
    // Checked for mouse messages only. A touch-made message also ends any pointer lock.
    mPointerFromTouch = (GetMessageExtraInfo() & kTouchSignatureMask) == kTouchSignature;
    if (mPointerFromTouch) mCursorLocked = false;
  }

  switch (msg) {
  case WM_SETFOCUS:
  case WM_ERASEBKGND: return 0;
  case WM_PAINT: OnPaint(); return 0;
  case WM_PRINTCLIENT: PrintClient(reinterpret_cast<HDC>(wParam)); return 0;
  case WM_CLOSE: CloseWindow(); return 0;
  // Sets the cursor for the type last chosen through SetPointerShape.
  case WM_SETCURSOR: SetPointerShape(GetCursorType()); return 0;
  // Asks dialog-based parents to pass every key, Tab and Enter included, to this window.
  case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
  case WM_KEYDOWN:
  case WM_KEYUP: return OnKey(hWnd, msg, wParam, lParam);
  case WM_TIMER:
    // Timer ticks use counter 0, which skips the vertical-blank checks.
    if (wParam == kTimerId) OnDisplayTimer(0);
    return 0;
  case kDisplayTickMessage: OnDisplayTimer(static_cast<uint32_t>(wParam)); return 0;
  case WM_CTLCOLOREDIT: {
    if (!mTextEntryWnd) return 0;
    HDC dc = reinterpret_cast<HDC>(wParam);
    const Color& bg = mTextEntryStyle.entryBackground;
    const Color& fg = mTextEntryStyle.entryTextColor;
    SetBkColor(dc, RGB(bg.R, bg.G, bg.B));
    // The DC brush is given the background colour and returned, so the edit control's background
    // matches its text background.
    SetDCBrushColor(dc, RGB(bg.R, bg.G, bg.B));
    SetTextColor(dc, RGB(fg.R, fg.G, fg.B));
    SetBkMode(dc, OPAQUE);
    return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
  }
  case WM_MOUSEMOVE:
    if (!mPointerFromTouch) OnMouseMove(wParam, lParam);
    return 0;
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN: {
    if (mPointerFromTouch) return 0;
    ClearTooltip();
    // With the entry open but not being edited, a press commits it and goes no further.
    if (mTextEntryWnd) {
      mTextEntryState = TextEntryState::Commit;
      return 0;
    }
    SetFocus(hWnd);
    // Captured so drag moves and the release arrive even outside the window.
    SetCapture(hWnd);
    const PointerRecord r = MakePointerRecord(lParam, wParam);
    OnMouseDown({r});
    return 0;
  }
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
  case WM_MBUTTONUP: {
    // Every button that went down here comes up here, or its control stays captured.
    ReleaseOwnCapture();
    const PointerRecord r = MakePointerRecord(lParam, wParam);
    OnMouseUp({r});
    return 0;
  }
  case WM_LBUTTONDBLCLK:
  case WM_RBUTTONDBLCLK: {
    if (mPointerFromTouch) return 0;
    const PointerRecord r = MakePointerRecord(lParam, wParam);
    // Captured only when a control took the double click, so a drag that follows is delivered.
    if (OnPointerDoubleClick(r.x, r.y, r.ms)) SetCapture(hWnd);
    return 0;
  }
  case WM_MOUSEWHEEL: {
    if (mTextEntryWnd) {
      mTextEntryState = TextEntryState::Cancel;
      return 0;
    }
    OnMouseWheelMessage(wParam, lParam);
    return 0;
  }
  case WM_DROPFILES:
    // Drop points arrive in window pixels and are divided by this scale.
    DispatchDroppedFiles(*this, reinterpret_cast<HDROP>(wParam), GetCombinedScale());
    return 0;
  case WM_TOUCH: OnTouch(wParam, lParam); return 0;
  case WM_MOUSEHOVER: {
    // No tooltip over an open menu or text entry.
    if (GetMenuTarget() || GetTextEntryTarget() || mTextEntryWnd) return 0;
    // mTooltipIdx comes from the last move; an index outside the control list shows nothing.
    if (mTooltipIdx >= 0 && mTooltipIdx < NControls()) {
      if (IControl* c = GetControl(mTooltipIdx)) {
        const char* tip = c->GetTooltip();
        SetTooltipText(tip ? tip : "");
        mShowingTooltip = true;
      }
    }
    return 0;
  }
  case WM_MOUSELEAVE:
    ClearTooltip();
    OnMouseOut();
    return 0;
  default: return DefWindowProcW(hWnd, msg, wParam, lParam);
  }
}

namespace {

// One code point of UTF-16 as UTF-8 (at most 4 bytes); false for anything else.
bool OneCodePointToUtf8(const wchar_t* units, int n, char (&text)[5]) {
  uint32_t c = 0;
  // Example: U+00E9 is a single unit. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. A lone surrogate returns false, as does any other count of units.
  if (n == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) {
    c = units[0];
  } else if (n == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
    c = 0x10000 + ((static_cast<uint32_t>(units[0]) - 0xD800) << 10) +
        (static_cast<uint32_t>(units[1]) - 0xDC00);
  } else {
    return false;
  }
  char bytes[4];
  // The fifth byte stays zero, so text is always NUL-terminated.
  std::memset(text, 0, sizeof(text));
  std::memcpy(text, bytes, static_cast<size_t>(EncodeUtf8(c, bytes)));
  return true;
}

} // namespace

bool IGraphicsWin::KeyDownText(HWND hWnd, WPARAM vk, LPARAM lParam, char (&text)[5]) {
  std::memset(text, 0, sizeof(text));
  MSG m;
  // A message loop that translates keys has queued this key's characters already, and has
  // kept a dead key for the next one: take the characters from the queue, and leave the
  // keyboard's dead-key state alone.
  if (PeekMessageW(&m, hWnd, WM_DEADCHAR, WM_DEADCHAR, PM_NOREMOVE | PM_NOYIELD)) return false;
  wchar_t units[2] = {};
  int n = 0;
  while (n < 2 && PeekMessageW(&m, hWnd, WM_CHAR, WM_CHAR, PM_NOREMOVE | PM_NOYIELD)) {
    const wchar_t unit = static_cast<wchar_t>(m.wParam);
    // Only a high surrogate waits for its partner; anything else is one whole character.
    if (n == 1 && !(units[0] >= 0xD800 && units[0] <= 0xDBFF)) break;
    PeekMessageW(&m, hWnd, WM_CHAR, WM_CHAR, PM_REMOVE | PM_NOYIELD);
    units[n++] = unit;
  }
  if (n > 0) return OneCodePointToUtf8(units, n, text);
  // Nothing translated (keys sent straight to the window): translate here. A dead key is kept
  // by the keyboard state for the next key, which then makes the combined character.
  BYTE state[256] = {};
  GetKeyboardState(state);
  wchar_t out[8] = {};
  // The scan code is bits 16 to 23 of lParam. A negative answer is a dead key. 0 is a key with no
  // character, which is still offered, with empty text.
  const int got = ToUnicode(static_cast<UINT>(vk), (lParam >> 16) & 0xFF, state, out, 8, 0);
  if (got < 0) return false;
  return got == 0 || OneCodePointToUtf8(out, got, text);
}

LRESULT IGraphicsWin::OnKey(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hWnd, &p);
  char text[5] = {};
  bool offered = true;
  if (msg == WM_KEYDOWN) {
    offered = KeyDownText(hWnd, wParam, lParam, text);
    // Kept by virtual key so the matching release carries the same text.
    if (offered) std::memcpy(mKeyDownText[static_cast<uint32_t>(wParam)].data(), text, sizeof(text));
  } else {
    // A release carries what its press made; translating again would use up a dead key that
    // the next press needs.
    auto down = mKeyDownText.find(static_cast<uint32_t>(wParam));
    if (down != mKeyDownText.end()) {
      std::memcpy(text, down->second.data(), sizeof(text));
      mKeyDownText.erase(down);
    } else {
      // A release whose press was not seen is offered with no text, except for a dead key, which
      // MapVirtualKeyW marks with its top bit.
      offered = (MapVirtualKeyW(static_cast<UINT>(wParam), MAPVK_VK_TO_CHAR) & 0x80000000u) == 0;
    }
  }
  if (offered) {
    const KeyEvent key(static_cast<int32_t>(wParam), text, KeyDown(VK_SHIFT), KeyDown(VK_CONTROL),
                       KeyDown(VK_MENU));
    const float s = GetCombinedScale();
    const bool handled =
        msg == WM_KEYDOWN ? OnKeyDown(p.x / s, p.y / s, key) : OnKeyUp(p.x / s, p.y / s, key);
    if (handled) return 0;
  }
  // Unhandled keys go to the top-level window and then to the default procedure.
  SendMessageW(GetAncestor(hWnd, GA_ROOT), msg, wParam, lParam);
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

void IGraphicsWin::OnTouch(WPARAM wParam, LPARAM lParam) {
  const UINT n = LOWORD(wParam);
  if (n == 0) return;
  std::vector<TOUCHINPUT> inputs(n);
  HTOUCHINPUT handle = reinterpret_cast<HTOUCHINPUT>(lParam);
  if (!GetTouchInputInfo(handle, n, inputs.data(), sizeof(TOUCHINPUT))) return;
  OnTouchInputs(inputs.data(), n);
  CloseTouchInputHandle(handle);
}

void IGraphicsWin::OnTouchInputs(const TOUCHINPUT* inputs, UINT n) {
  if (!mWnd || !inputs) return;
  std::vector<PointerRecord> down, up, move;
  const float s = GetCombinedScale();
  for (UINT i = 0; i < n; ++i) {
    const TOUCHINPUT& in = inputs[i];
    // Touch positions are in hundredths of a screen pixel.
    POINT p{in.x / 100, in.y / 100};
    ScreenToClient(mWnd, &p);
    PointerRecord r;
    r.x = p.x / s;
    r.y = p.y / s;
    r.ms.touchId = static_cast<uint64_t>(in.dwID);
    // The contact width serves as the radius when the input reports a contact area; otherwise the
    // radius is 0.
    r.radius = (in.dwMask & TOUCHINPUTMASKF_CONTACTAREA) ? static_cast<float>(in.cxContact) : 0.f;
    if (in.dwFlags & TOUCHEVENTF_DOWN) {
      down.push_back(r);
      mTouchMap[r.ms.touchId] = r;
    } else if (in.dwFlags & TOUCHEVENTF_MOVE) {
      // A move of a point never seen going down starts from where it is.
      auto it = mTouchMap.find(r.ms.touchId);
      if (it != mTouchMap.end()) {
        r.dX = r.x - it->second.x;
        r.dY = r.y - it->second.y;
      }
      move.push_back(r);
      mTouchMap[r.ms.touchId] = r;
    } else if (in.dwFlags & TOUCHEVENTF_UP) {
      mTouchMap.erase(r.ms.touchId);
      up.push_back(r);
    }
  }
  // Downs go first, then ups, then moves, whatever order the inputs came in.
  if (!down.empty()) OnMouseDown(down);
  if (!up.empty()) OnMouseUp(up);
  if (!move.empty()) OnMouseDrag(move);
}

} // namespace igraphics
} // namespace ifx
