// ITextEntryControl: the one-line text editor drawn inside the editor.
//
// The graphics context owns one (IGraphics::SetUpTextEntryBox) and opens it over a control
// for a value prompt (IGraphics::ShowTextEntry -> CreateTextEntry). While it is open the
// context sends it every pointer and key event. It edits a UTF-16 string with stb_textedit
// (cursor, selection, overwrite mode, undo and redo), filters typed keys by the type of the
// parameter being edited, blinks a caret, and draws with the context's drawing operations.
//
//   Enter or a click outside   commit: the UTF-8 text goes to IGraphics::ApplyTextEntryResult
//   Escape                     dismiss: nothing is applied
//   Control+A/C/X/V/Z          select all, copy, cut, paste, undo (Shift: redo)
//   right click                Cut / Copy / Paste menu
//
// Positions are indexes of 16-bit units in the edit string. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/buffers.h"
#include "graphics/icontrol.h"
#include "graphics/popup_menu.h"

namespace ifx {
namespace igraphics {

class ITextEntryControl : public IControl {
public:
  ITextEntryControl();
  ~ITextEntryControl() override;

  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  void OnMouseUp(float x, float y, const PointerModifiers& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) override;
  void OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) override;
  bool OnKeyDown(float x, float y, const KeyEvent& key) override;
  void Draw(IGraphics& g) override;
  void FinishAnimation() override;

  // Opens the entry over bounds with the given UTF-8 text, everything selected. paramIdx is
  // the parameter being edited (-1 none); it chooses the key filter. No length limit is set.
  void CreateTextEntry(int32_t paramIdx, const TextStyle& style, const Rect& bounds, int32_t length,
                       const char* str);
  void CommitEntry();
  // Closes the entry without applying anything (Escape).
  void DismissEdit();
  bool EditInProgress() const { return mEditing; }

  void SelectAll();
  void CopySelection();
  void CutSelection();
  void Paste();
  // Replaces the whole text (UTF-8); the undo history starts afresh.
  void SetText(const char* str);

  // The edit string as UTF-8.
  void GetTextUTF8(TextBuffer& out) const;
  const std::u16string& GetEditString() const { return mString; }
  int32_t GetCursor() const;
  int32_t GetSelectionStart() const;
  int32_t GetSelectionEnd() const;
  bool HasSelection() const { return GetSelectionStart() != GetSelectionEnd(); }
  bool IsOverwriteMode() const;
  bool IsCaretVisible() const { return mCaretVisible; }
  IPopupMenu& GetClipboardMenu() { return mClipboardMenu; }

  // The editing engine's view of the string (used by its callbacks).
  struct Row {
    float x0 = 0.f, x1 = 0.f, ymin = 0.f, ymax = 0.f, baselineStep = 0.f;
    int32_t numChars = 0;
  };
  Row LayoutRow(int32_t start) const;
  float GetCharWidth(int32_t idx) const;
  char16_t GetChar(int32_t idx) const;
  void DeleteChars(int32_t idx, int32_t n);
  void InsertChars(int32_t idx, const char16_t* chars, int32_t n);

private:
  struct EditState;

  // Runs one engine operation; marks the control dirty (with or without the action) and
  // reports whether the text, cursor, selection, mode or history changed.
  template <class F> bool Edit(F&& op, bool triggerAction = false);
  void StartBlink();
  void Close();
  void RebuildCharWidths();
  bool TypeSurrogatePair(uint32_t cp);
  float TextWidthBefore(int32_t idx) const;

  bool mCaretVisible = false;
  bool mEditing = false;
  int32_t mParamIdx = -1;
  std::unique_ptr<EditState> mState;
  GrowableBuffer mCharWidths{4096}; // one f32 per 16-bit unit of mString
  std::u16string mString;
  IPopupMenu mClipboardMenu;
};

// The entry's reading of text, on the codec of core/utf8.h: a byte that starts no UTF-8
// character yields itself (as Latin-1), the old 5- and 6-byte forms yield "_"; unpaired
// surrogates become U+FFFD in UTF-8.
std::u16string UTF8ToUTF16(const char* str);
void UTF16ToUTF8(const char16_t* str, int32_t n, TextBuffer& out);
// Decodes one code point at str (NUL-terminated); returns the bytes used (0 at the end).
int32_t DecodeUTF8(const char* str, uint32_t& cp);

} // namespace igraphics
} // namespace ifx
