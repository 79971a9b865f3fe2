// Every help title and text the editor shows in its context-help line and tooltips.
//
//   ParamHelpText(index)   help of a parameter: the global table for 0..11, the band-field
//                          table for band parameters; "" outside 0..215
//   TabHelpTitle(tab), TabHelpText(tab)   texts of the SHAPE, DYNAMICS and GLOBAL tabs
#pragma once

#include <cstdint>

namespace qn {

const char* ParamHelpText(int32_t index);
const char* TabHelpTitle(uint32_t tab);
const char* TabHelpText(uint32_t tab);

namespace help {
extern const char* const kBandSelectedTitle;
extern const char* const kBandSelectedText;
extern const char* const kBandAddedTitle;
extern const char* const kBandAddedText;
extern const char* const kNoFreeSlotTitle;
extern const char* const kNoFreeSlotText;
extern const char* const kBandDeletedTitle;
extern const char* const kBandDeletedText;
extern const char* const kAddBandTitle;
extern const char* const kAddBandText;
extern const char* const kDeleteBandTitle;
extern const char* const kDeleteBandText;
extern const char* const kABTitle;
extern const char* const kABText;
extern const char* const kCopyTitle;
extern const char* const kCopyText;
extern const char* const kRecipesTitle;
extern const char* const kRecipesText;
extern const char* const kGraphTitle;
extern const char* const kGraphText;
extern const char* const kNodeGrabbedTitle;
extern const char* const kNodeGrabbedText;
extern const char* const kRangeGrabbedTitle;
extern const char* const kWheelQTitle;
extern const char* const kInvalidValueTitle;
extern const char* const kInvalidValueText;
extern const char* const kGraphTooltip;
extern const char* const kBandSlotTooltip;
extern const char* const kRecipeMenuTooltip;
} // namespace help

} // namespace qn
