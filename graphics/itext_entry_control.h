// The in-editor text entry as the graphics context sees it: a control that can be opened on a
// value and reports whether an edit is in progress.
#pragma once

#include "graphics/icontrol.h"

namespace ifx {
namespace igraphics {

class ITextEntryControl : public IControl {
public:
  ITextEntryControl() : IControl(Rect()) {}

  // Opens the entry over bounds with the given text, at most length characters.
  virtual void CreateTextEntry(int32_t paramIdx, const TextStyle& text, const Rect& bounds, int32_t length,
                               const char* str) = 0;
  virtual bool EditInProgress() const = 0;
  // Closes the entry without applying it.
  virtual void DismissEdit() = 0;
};

} // namespace igraphics
} // namespace ifx
