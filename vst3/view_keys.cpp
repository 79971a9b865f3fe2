/*
 * Translates the host's key calls into the editor's key events. MakeHostKeyEvent reads the
 * modifier bits, special-cases one host, picks the event's text and gets its virtual key from
 * HostKeyToVirtualKey. That function maps named host key codes directly and falls back to a
 * keyboard layout lookup for keys the host sends only as a character. On Windows the lookup uses
 * the current layout; other builds use a fixed letters, digits and space table.
 */
#include "vst3/view_keys.h"

#include <cstring>

#include "core/host_codes.h"
#include "core/utf8.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include "graphics/key_codes.h"

namespace ifx {

using namespace igraphics;

namespace {

// One UTF-16 unit as UTF-8; a lone surrogate has no text.
void UnitToUtf8(char32_t c, char (&out)[5]) {
  // Zeroed first so the text stays NUL-terminated; 0 and any surrogate unit leave it empty, since
  // one unit of a pair cannot be encoded alone.
  std::memset(out, 0, sizeof out);
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return;
  char bytes[4];
  // EncodeUtf8's result is taken as the byte count to copy; at most 4 bytes, so out[4] stays zero.
  std::memcpy(out, bytes, static_cast<size_t>(EncodeUtf8(c, bytes)));
}

// The key of a character in the current keyboard layout; 0 when it has none.
int32_t KeyOfCharacter(char16_t c) {
  if (c == 0) return 0;
#if defined(_WIN32)
  const HKL layout = GetKeyboardLayout(0);
  // ASCII characters go through the ANSI variant and others through the wide one, both against the
  // current thread's layout.
  const SHORT r =
      c < 0x80 ? VkKeyScanExA(static_cast<CHAR>(c), layout) : VkKeyScanExW(static_cast<WCHAR>(c), layout);
  // The low byte is the virtual key and the high byte, the shift state, is dropped; -1 means no
  // key produces the character.
  return r == -1 ? 0 : (r & 0xFF);
#else
  // Native builds of the wrapper (tests and fuzzers) stand in a US layout: letters, digits and
  // the space bar have their own key, everything else none.
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  // Example: 'q' gives 'Q', '7' gives '7', '-' gives 0.
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return c;
  return 0;
#endif
}

} // namespace

int32_t HostKeyToVirtualKey(int16_t keyCode, char16_t character) {
  // Code 0 and kHostKeyEquals are resolved from the character through the layout, so on the native
  // build a space character gives ' ' here.
  if (keyCode == 0 || keyCode == kHostKeyEquals) return KeyOfCharacter(character);
  // This test comes first, so the numpad and F-key ranges and the named keys are only reached for
  // codes below kHostKeyFirstAscii.
  if (keyCode >= kHostKeyFirstAscii) return keyCode - 80;
  if (keyCode >= kHostKeyNumpad0 && keyCode < kHostKeyNumpad0 + 10)
    return kVkNumpad0 + (keyCode - kHostKeyNumpad0);
  if (keyCode >= kHostKeyF1 && keyCode < kHostKeyF1 + 12) return kVkF1 + (keyCode - kHostKeyF1);
  switch (keyCode) {
  case kHostKeyBack: return kVkBack;
  case kHostKeyTab: return kVkTab;
  case kHostKeyClear: return kVkClear;
  case kHostKeyReturn:
  case kHostKeyEnter: return kVkReturn;
  case kHostKeyPause: return kVkPause;
  case kHostKeyEscape: return kVkEscape;
  case kHostKeySpace: return kVkSpace;
  case kHostKeyPageUp: return kVkPrior;
  // Two host codes share one virtual key, as kHostKeyReturn and kHostKeyEnter do above.
  case kHostKeyNext:
  case kHostKeyPageDown: return kVkNext;
  case kHostKeyEnd: return kVkEnd;
  case kHostKeyHome: return kVkHome;
  case kHostKeyLeft: return kVkLeft;
  case kHostKeyUp: return kVkUp;
  case kHostKeyRight: return kVkRight;
  case kHostKeyDown: return kVkDown;
  case kHostKeySelect: return kVkSelect;
  case kHostKeyPrint: return kVkPrint;
  case kHostKeySnapshot: return kVkSnapshot;
  case kHostKeyInsert: return kVkInsert;
  case kHostKeyDelete: return kVkDelete;
  case kHostKeyHelp: return kVkHelp;
  case kHostKeyMultiply: return kVkMultiply;
  case kHostKeyAdd: return kVkAdd;
  case kHostKeySeparator: return kVkSeparator;
  case kHostKeySubtract: return kVkSubtract;
  case kHostKeyDecimal: return kVkDecimal;
  case kHostKeyDivide: return kVkDivide;
  case kHostKeyNumLock: return kVkNumLock;
  case kHostKeyScroll: return kVkScroll;
  case kHostKeyShift: return kVkShift;
  case kHostKeyControl: return kVkControl;
  case kHostKeyAlt: return kVkMenu;
  // Unknown codes give 0, which the event carries as no virtual key.
  default: return 0;
  }
}

bool MakeHostKeyEvent(int32_t host, char16_t character, int16_t keyCode, int16_t modifiers,
                      igraphics::KeyEvent& ev) {
  const bool shift = (modifiers & kHostShift) != 0;
  const bool ctrl = (modifiers & kHostCommand) != 0;
  const bool alt = (modifiers & kHostAlt) != 0;
  // For that one host only the space bar becomes an event; false makes the view answer
  // kResultFalse, so the host keeps the key.
  if (host == kHostReaper) {
    // This host keeps every key but the space bar for itself.
    if (keyCode != kHostKeySpace) return false;
    ev = igraphics::KeyEvent(kVkSpace, " ", shift, ctrl, alt);
    return true;
  }
  char32_t c = character;
  // With no character the text falls back to the key code: codes at or above kHostKeyFirstAscii
  // use the same value HostKeyToVirtualKey returns, space gives " ", and other keys get no text.
  if (c == 0) {
    if (keyCode >= kHostKeyFirstAscii)
      c = static_cast<char32_t>(keyCode - 80);
    else if (keyCode == kHostKeySpace)
      c = U' ';
  }
  // The virtual key comes from the host's original character, not c, so a key sent as code 0 with
  // no character gets virtual key 0.
  ev = igraphics::KeyEvent(HostKeyToVirtualKey(keyCode, character), nullptr, shift, ctrl, alt);
  UnitToUtf8(c, ev.utf8);
  return true;
}

} // namespace ifx
