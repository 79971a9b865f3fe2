// The key codes KeyEvent::vk carries: Windows' virtual-key numbers on every platform, so the
// window layer passes its keys on as they come and the VST3 view maps the host's keys onto
// them. Letters and digits are their upper-case ASCII codes ('A', '0').
#pragma once

#include <cstdint>

namespace ifx {
namespace igraphics {

enum VirtualKey : int32_t {
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkClear = 0x0C,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12 /* Alt */,
  kVkPause = 0x13,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21 /* Page Up */,
  kVkNext = 0x22 /* Page Down */,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkSelect = 0x29,
  kVkPrint = 0x2A,
  kVkSnapshot = 0x2C,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkHelp = 0x2F,
  kVkNumpad0 = 0x60 /* to kVkNumpad0 + 9 */,
  kVkMultiply = 0x6A,
  kVkAdd = 0x6B,
  kVkSeparator = 0x6C,
  kVkSubtract = 0x6D,
  kVkDecimal = 0x6E,
  kVkDivide = 0x6F,
  kVkF1 = 0x70 /* to kVkF1 + 11 */,
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
};

} // namespace igraphics
} // namespace ifx
