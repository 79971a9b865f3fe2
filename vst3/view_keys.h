// Keys from the host's plug view, as the editor's KeyEvent.
#pragma once

#include <cstdint>

#include "graphics/graphics_types.h"

namespace ifx {

// The host's virtual key codes this conversion knows (the SDK copy lacks its key-code header).
enum HostKey : int16_t {
  kHostKeyBack = 1,
  kHostKeyTab,
  kHostKeyClear,
  kHostKeyReturn,
  kHostKeyPause,
  kHostKeyEscape,
  kHostKeySpace,
  kHostKeyNext,
  kHostKeyEnd,
  kHostKeyHome,
  kHostKeyLeft,
  kHostKeyUp,
  kHostKeyRight,
  kHostKeyDown,
  kHostKeyPageUp,
  kHostKeyPageDown,
  kHostKeySelect,
  kHostKeyPrint,
  kHostKeyEnter,
  kHostKeySnapshot,
  kHostKeyInsert,
  kHostKeyDelete,
  kHostKeyHelp,
  kHostKeyNumpad0,
  kHostKeyMultiply = kHostKeyNumpad0 + 10,
  kHostKeyAdd,
  kHostKeySeparator,
  kHostKeySubtract,
  kHostKeyDecimal,
  kHostKeyDivide,
  kHostKeyF1,
  kHostKeyNumLock = kHostKeyF1 + 12,
  kHostKeyScroll,
  kHostKeyShift,
  kHostKeyControl,
  kHostKeyAlt,
  kHostKeyEquals,
  kHostKeyFirstAscii = 128,
};

// Host modifier bits.
constexpr int16_t kHostShift = 1 << 0;
constexpr int16_t kHostAlt = 1 << 1;
constexpr int16_t kHostCommand = 1 << 2; // Control on Windows

// The Windows virtual-key code of a host key code; 0 when it has none. A key code of 0 or the
// equals key takes the key of the character in the current keyboard layout.
int32_t HostKeyToVirtualKey(int16_t keyCode, char16_t character);

// Fills ev from a host key (host: a HostCode). False when the key stays with the host: REAPER
// passes on only the space key.
bool MakeHostKeyEvent(int32_t host, char16_t character, int16_t keyCode, int16_t modifiers,
                      igraphics::KeyEvent& ev);

} // namespace ifx
