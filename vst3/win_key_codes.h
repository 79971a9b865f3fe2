// The Windows virtual-key codes the view's key conversion uses, and a US-layout stand-in for
// the keyboard-layout look-up, for native builds of the wrapper (tests and fuzzers). The module
// itself takes all of them from windows.h.
#pragma once

#include <cstdint>

namespace ifx::winkeys {

enum : int32_t {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_MENU = 0x12, VK_PAUSE = 0x13, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
  VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
};

using HKL = void*;
using CHAR = char;
using WCHAR = char16_t;
using SHORT = int16_t;
inline HKL GetKeyboardLayout(int) { return nullptr; }
// Letters and digits have their own key; everything else none (-1).
inline SHORT VkKeyScanExW(WCHAR c, HKL) {
  if (c >= 'a' && c <= 'z') return static_cast<SHORT>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return static_cast<SHORT>(c);
  return -1;
}
inline SHORT VkKeyScanExA(CHAR c, HKL layout) { return VkKeyScanExW(static_cast<WCHAR>(c), layout); }

} // namespace ifx::winkeys
