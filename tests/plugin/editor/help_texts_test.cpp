// The help texts a user reads: words and numbers stay apart ("all 12", not "all12").
#include "plugin/editor/help_texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace qn {
namespace {

// Checks every help string the editor shows: the fixed titles and texts, the help for each of the
// 216 parameter indices, and the title and text of each of the three tabs. A lowercase letter
// directly followed by a digit fails; a capital or a space before a digit passes.
TEST(HelpTexts, NoWordRunsIntoANumber) {
  std::vector<const char*> texts = {
      help::kBandSelectedTitle, help::kBandSelectedText, help::kBandAddedTitle,    help::kBandAddedText,
      help::kNoFreeSlotTitle,   help::kNoFreeSlotText,   help::kBandDeletedTitle,  help::kBandDeletedText,
      help::kAddBandTitle,      help::kAddBandText,      help::kDeleteBandTitle,   help::kDeleteBandText,
      help::kABTitle,           help::kABText,           help::kCopyTitle,         help::kCopyText,
      help::kRecipesTitle,      help::kRecipesText,      help::kGraphTitle,        help::kGraphText,
      help::kNodeGrabbedTitle,  help::kNodeGrabbedText,  help::kRangeGrabbedTitle, help::kWheelQTitle,
      help::kInvalidValueTitle, help::kInvalidValueText, help::kGraphTooltip,      help::kBandSlotTooltip,
      help::kRecipeMenuTooltip,
  };
  for (int32_t i = 0; i < 216; ++i)
    texts.push_back(ParamHelpText(i));
  for (uint32_t tab = 0; tab < 3; ++tab) {
    texts.push_back(TabHelpTitle(tab));
    texts.push_back(TabHelpText(tab));
  }
  for (const char* text : texts) {
    // A null here would mean an index or tab with no text at all.
    ASSERT_NE(text, nullptr);
    const std::string t = text;
    for (size_t i = 1; i < t.size(); ++i)
      EXPECT_FALSE(std::islower(static_cast<unsigned char>(t[i - 1])) &&
                   std::isdigit(static_cast<unsigned char>(t[i])))
          << "\"" << t.substr(i - 1, 12) << "\" in: " << t;
  }
}

} // namespace
} // namespace qn
