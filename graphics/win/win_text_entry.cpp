// The native text entry: an EDIT child over the control being edited. Its window procedure
// turns Return, Escape and focus changes into TextEntryState; the next display tick applies or
// drops the text and closes it (igraphics_win.cpp).
#include "graphics/win/igraphics_win.h"

#include "core/ig_editor_delegate.h"
#include "core/param.h"
#include "core/win_text.h"
#include "graphics/win/win_font.h"

#include <mutex>

namespace ifx {
namespace igraphics {

namespace {

constexpr int kEditControlId = 99;
constexpr LONG_PTR kEditMarker = 0xDEADF00B;

// The style's font as a LOGFONTW; the default GUI font when the editor has not loaded it.
void EntryLogFont(const char* fontName, LOGFONTW& lf) {
  {
    // The cache owns the handle: read it while nobody can empty the cache.
    std::lock_guard<std::recursive_mutex> handles(WinFonts::FontHandleCache().Lock());
    HFONT cached = WinFonts::FindCachedFontHandle(fontName);
    if (cached && GetObjectW(cached, sizeof(lf), &lf) == sizeof(lf)) return;
  }
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
}

// What a numeric entry passes on; everything when the entry edits no parameter.
bool EntryTakesChar(const IParam* param, WPARAM ch) {
  if (!param || ch == 8) return true;
  const bool sign = ch == '+' || ch == '-';
  const bool digit = ch >= '0' && ch <= '9';
  switch (param->Type()) {
  case IParam::kTypeBool:
  case IParam::kTypeInt:
  case IParam::kTypeEnum: return sign || digit;
  case IParam::kTypeDouble: return sign || digit || ch == '.';
  default: return true;
  }
}

} // namespace

void IGraphicsWin::CreateNativeTextEntry(int32_t paramIdx, const TextStyle& text, const Rect& bounds,
                                         int32_t length, const char* str) {
  if (mTextEntryWnd || !mWnd) return;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | ES_MULTILINE | ES_AUTOHSCROLL;
  if (text.align == HAlign::Far)
    style |= ES_RIGHT;
  else if (text.align != HAlign::Near)
    style |= ES_CENTER;

  const float s = GetCombinedScale();
  const int x = static_cast<int>(bounds.L * s);
  const int y = static_cast<int>(bounds.T * s);
  const int w = static_cast<int>(bounds.R * s - bounds.L * s + 1);
  const int h = static_cast<int>(bounds.B * s - bounds.T * s + 1);
  WideText wide(str);
  HWND edit = CreateWindowExW(0, L"EDIT", wide, style, x, y, w, h, mWnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditControlId)),
                              static_cast<HINSTANCE>(GetResourceModule()), nullptr);
  if (!edit) return;
  mTextEntryWnd = edit;

  LOGFONTW lf{};
  EntryLogFont(text.fontName, lf);
  lf.lfHeight = static_cast<LONG>(s * text.size);
  mEditFont = CreateFontIndirectW(&lf);

  IGEditorDelegate* dlg = GetDelegate();
  mEditParam = (dlg && paramIdx >= 0 && paramIdx < dlg->NParams()) ? dlg->GetParam(paramIdx) : nullptr;
  mTextEntryStyle = text;
  mTextEntryRect = bounds;

  SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(length), 0);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(mEditFont), FALSE);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  if (text.valign == VAlign::Middle) {
    const double sd = s;
    RECT r;
    r.left = 0;
    r.top = static_cast<LONG>(((static_cast<double>(bounds.B) - bounds.T) * sd - sd * text.size) * 0.5);
    r.right = static_cast<LONG>(static_cast<int>((bounds.R - bounds.L) * s) + 1);
    r.bottom = static_cast<LONG>(static_cast<int>((bounds.B - bounds.T) * s) + 1);
    SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  }
  // Our procedure goes in before the focus does, so that the entry starts out Editing.
  mParamEditProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ParamEditProc)));
  SetWindowLongPtrW(edit, GWLP_USERDATA, kEditMarker);
  SetFocus(edit);
}

LRESULT CALLBACK IGraphicsWin::ParamEditProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    auto* self = reinterpret_cast<IGraphicsWin*>(GetWindowLongPtrW(GetParent(hWnd), GWLP_USERDATA));
    if (!self || self->mTextEntryWnd != hWnd || !self->mParamEditProc)
      return DefWindowProcW(hWnd, msg, wParam, lParam);
    const WNDPROC previous = self->mParamEditProc;
    self->ClearTooltip();
    switch (msg) {
    case WM_CHAR:
      // The whole character: a letter such as U+0431 must not pass as the digit in its low byte.
      if (!EntryTakesChar(self->mEditParam, wParam)) return 0;
      break;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        self->mTextEntryState = TextEntryState::Commit;
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        self->mTextEntryState = TextEntryState::Cancel;
        return 0;
      }
      break;
    case WM_SETFOCUS: self->mTextEntryState = TextEntryState::Editing; break;
    case WM_KILLFOCUS:
      // Escape pressed just before the focus left still means "do not apply".
      if (self->mTextEntryState != TextEntryState::Cancel) self->mTextEntryState = TextEntryState::Commit;
      break;
    case WM_GETDLGCODE: {
      LRESULT code = CallWindowProcW(previous, hWnd, msg, wParam, lParam);
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == 1) {
        self->mTextEntryState = TextEntryState::Commit;
        return 0;
      }
      break;
    default: break;
    }
    return CallWindowProcW(previous, hWnd, msg, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

} // namespace igraphics
} // namespace ifx
