#include "vst3/view_keys.h"

#include <cstring>

#include "core/utf8.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "vst3/win_key_codes.h" // native builds of the wrapper (tests)
#endif

namespace ifx {
#if !defined(_WIN32)
using namespace winkeys;
#endif

namespace {

// One UTF-16 unit as UTF-8; a lone surrogate has no text.
void UnitToUtf8(char32_t c, char (&out)[5]) {
  std::memset(out, 0, sizeof out);
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return;
  char bytes[4];
  std::memcpy(out, bytes, static_cast<size_t>(EncodeUtf8(c, bytes)));
}

int32_t KeyOfCharacter(char16_t c) {
  if (c == 0) return 0;
  const HKL layout = GetKeyboardLayout(0);
  const SHORT r =
      c < 0x80 ? VkKeyScanExA(static_cast<CHAR>(c), layout) : VkKeyScanExW(static_cast<WCHAR>(c), layout);
  return r == -1 ? 0 : (r & 0xFF);
}

} // namespace

int32_t HostKeyToVirtualKey(int16_t keyCode, char16_t character) {
  if (keyCode == 0 || keyCode == kHostKeyEquals) return KeyOfCharacter(character);
  if (keyCode >= kHostKeyFirstAscii) return keyCode - 80;
  if (keyCode >= kHostKeyNumpad0 && keyCode < kHostKeyNumpad0 + 10)
    return VK_NUMPAD0 + (keyCode - kHostKeyNumpad0);
  if (keyCode >= kHostKeyF1 && keyCode < kHostKeyF1 + 12) return VK_F1 + (keyCode - kHostKeyF1);
  switch (keyCode) {
  case kHostKeyBack:
    return VK_BACK;
  case kHostKeyTab:
    return VK_TAB;
  case kHostKeyClear:
    return VK_CLEAR;
  case kHostKeyReturn:
  case kHostKeyEnter:
    return VK_RETURN;
  case kHostKeyPause:
    return VK_PAUSE;
  case kHostKeyEscape:
    return VK_ESCAPE;
  case kHostKeySpace:
    return VK_SPACE;
  case kHostKeyPageUp:
    return VK_PRIOR;
  case kHostKeyNext:
  case kHostKeyPageDown:
    return VK_NEXT;
  case kHostKeyEnd:
    return VK_END;
  case kHostKeyHome:
    return VK_HOME;
  case kHostKeyLeft:
    return VK_LEFT;
  case kHostKeyUp:
    return VK_UP;
  case kHostKeyRight:
    return VK_RIGHT;
  case kHostKeyDown:
    return VK_DOWN;
  case kHostKeySelect:
    return VK_SELECT;
  case kHostKeyPrint:
    return VK_PRINT;
  case kHostKeySnapshot:
    return VK_SNAPSHOT;
  case kHostKeyInsert:
    return VK_INSERT;
  case kHostKeyDelete:
    return VK_DELETE;
  case kHostKeyHelp:
    return VK_HELP;
  case kHostKeyMultiply:
    return VK_MULTIPLY;
  case kHostKeyAdd:
    return VK_ADD;
  case kHostKeySeparator:
    return VK_SEPARATOR;
  case kHostKeySubtract:
    return VK_SUBTRACT;
  case kHostKeyDecimal:
    return VK_DECIMAL;
  case kHostKeyDivide:
    return VK_DIVIDE;
  case kHostKeyNumLock:
    return VK_NUMLOCK;
  case kHostKeyScroll:
    return VK_SCROLL;
  case kHostKeyShift:
    return VK_SHIFT;
  case kHostKeyControl:
    return VK_CONTROL;
  case kHostKeyAlt:
    return VK_MENU;
  default:
    return 0;
  }
}

bool MakeHostKeyEvent(int32_t host, char16_t character, int16_t keyCode, int16_t modifiers,
                      igraphics::KeyEvent& ev) {
  const bool shift = (modifiers & kHostShift) != 0;
  const bool ctrl = (modifiers & kHostCommand) != 0;
  const bool alt = (modifiers & kHostAlt) != 0;
  if (host == 1) {
    // This host keeps every key but the space bar for itself.
    if (keyCode != kHostKeySpace) return false;
    ev = igraphics::KeyEvent(VK_SPACE, " ", shift, ctrl, alt);
    return true;
  }
  char32_t c = character;
  if (c == 0) {
    if (keyCode >= kHostKeyFirstAscii)
      c = static_cast<char32_t>(keyCode - 80);
    else if (keyCode == kHostKeySpace)
      c = U' ';
  }
  ev = igraphics::KeyEvent(HostKeyToVirtualKey(keyCode, character), nullptr, shift, ctrl, alt);
  UnitToUtf8(c, ev.utf8);
  return true;
}

} // namespace ifx
