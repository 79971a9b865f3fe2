/*
 * Builds the table of factory recipes once and matches parameter sets against it. Each recipe
 * starts from the default set with every band switched off. FillRecipe then turns on and shapes
 * only the bands that recipe lists, through the chainable BandEdit helper, so any field a recipe
 * leaves out keeps its default. GetFactoryRecipes builds the table on its first call and returns
 * the same instance afterwards. FindMatchingRecipe walks that table in index order and checks
 * every parameter against a per-parameter tolerance in ValuesMatchRecipe.
 */
#include "plugin/recipes.h"

#include <algorithm>
#include <cmath>

namespace qn {
namespace {

// Enables one band of a recipe and sets the fields the recipe lists; the rest keep defaults.
class BandEdit {
public:
  // Recipes number their bands from one, and the index is stored zero-based for BandParam, so band
  // 1 writes the fields of band index 0. Enabling, type and frequency are set in the constructor,
  // so a bare BandEdit(s, 2, kBell, 120) already makes an active band.
  BandEdit(ParamSet& set, int band, int type, float frequency) : mSet(set), mBand0(band - 1) {
    Set(kBandEnabled, 1.0f);
    Set(kBandType, static_cast<float>(type));
    Set(kBandFrequency, frequency);
  }
  BandEdit& Gain(float db) { return Set(kBandGain, db); }
  BandEdit& Q(float q) { return Set(kBandQ, q); }
  BandEdit& Slope(int slope) { return Set(kBandSlope, static_cast<float>(slope)); }
  // Dynamics on; threshold stays at its default unless given.
  BandEdit& Dynamic() { return Set(kBandDynamic, 1.0f); }
  BandEdit& Threshold(float db) { return Set(kBandThreshold, db); }
  BandEdit& Attack(float ms) { return Set(kBandAttack, ms); }
  BandEdit& Release(float ms) { return Set(kBandRelease, ms); }
  BandEdit& Range(float db) { return Set(kBandRange, db); }
  BandEdit& Upward() { return Set(kBandDirection, static_cast<float>(kUpwardBoost)); }
  BandEdit& External() { return Set(kBandDetector, static_cast<float>(kDetectorExternal)); }
  BandEdit& Channel(int channel) { return Set(kBandChannel, static_cast<float>(channel)); }

private:
  // Every setter goes through here and returns the same object, so calls can chain. The write
  // lands directly in the referenced set, so the BandEdit temporary can end with its statement.
  BandEdit& Set(int field, float v) {
    mSet[BandParam(mBand0, field)] = v;
    return *this;
  }
  ParamSet& mSet;
  int mBand0;
};

// Puts a narrow notch with Q 25 on every band at successive harmonics: band k sits at k times the
// fundamental, so with 50 Hz, band 3 lands at 150 Hz.
void Dehum(ParamSet& s, float fundamental) {
  for (int band = 1; band <= kBandCount; ++band)
    BandEdit(s, band, kNotch, fundamental * band).Q(25);
}

// Expects s to hold the base set, and changes only the named fields of the named bands, so bands a
// recipe does not mention stay disabled. An index with no case leaves the base set unchanged.
void FillRecipe(int index, ParamSet& s) {
  switch (index) {
  case 0: // Neutral: the defaults of a new instance
    BandEdit(s, 1, kBell, 60);
    BandEdit(s, 2, kBell, 120);
    BandEdit(s, 3, kBell, 250);
    BandEdit(s, 4, kBell, 500);
    break;
  case 1:
    BandEdit(s, 1, kHighPass, 80);
    BandEdit(s, 2, kBell, 300).Gain(-2).Q(1.2f);
    BandEdit(s, 3, kBell, 3200).Gain(2).Q(1);
    break;
  case 2:
    BandEdit(s, 1, kLowShelf, 180).Gain(2);
    BandEdit(s, 2, kBell, 2500).Gain(-1).Q(1);
    break;
  case 3:
    BandEdit(s, 1, kHighShelf, 8000).Gain(-1.5f);
    BandEdit(s, 2, kLowShelf, 180).Gain(1.5f);
    break;
  case 4: BandEdit(s, 1, kBell, 6500).Q(2.5f).Dynamic().Threshold(-28).Attack(1).Release(75).Range(4); break;
  case 5: BandEdit(s, 1, kBell, 6500).Q(2.5f).Dynamic().Threshold(-34).Attack(1).Release(75).Range(9); break;
  case 6:
    BandEdit(s, 1, kHighPass, 25);
    BandEdit(s, 2, kBell, 250).Gain(-0.8f).Q(1);
    break;
  case 7: BandEdit(s, 1, kHighShelf, 10000).Gain(1.5f); break;
  case 8:
    // Global fields are written directly on the set rather than through BandEdit, because kPhase
    // is not a band field.
    s[kPhase] = kLinearPhase;
    BandEdit(s, 1, kBell, 300).Gain(-1).Q(1);
    BandEdit(s, 2, kHighShelf, 9000).Gain(1);
    break;
  case 9:
    BandEdit(s, 1, kLowShelf, 120).Gain(1.2f);
    BandEdit(s, 2, kHighShelf, 10000).Gain(-0.6f);
    break;
  case 10:
    // There is no Threshold call, so all three dynamic bands keep the default threshold.
    BandEdit(s, 1, kBell, 180).Q(0.7f).Dynamic().Attack(25).Release(250).Range(2);
    BandEdit(s, 2, kBell, 1200).Q(0.7f).Dynamic().Attack(25).Release(250).Range(2);
    BandEdit(s, 3, kBell, 6500).Q(0.7f).Dynamic().Attack(25).Release(250).Range(2);
    break;
  case 11:
    BandEdit(s, 1, kHighPass, 30);
    BandEdit(s, 2, kBell, 220).Gain(-3).Q(1);
    break;
  case 12:
    BandEdit(s, 1, kBell, 65).Gain(3).Q(0.9f);
    BandEdit(s, 2, kBell, 350).Gain(-4).Q(1.5f);
    BandEdit(s, 3, kBell, 3500).Gain(2).Q(1);
    break;
  case 13:
    BandEdit(s, 1, kHighPass, 100);
    BandEdit(s, 2, kBell, 200).Gain(2).Q(1);
    BandEdit(s, 3, kHighShelf, 7000).Gain(2);
    break;
  case 14:
    BandEdit(s, 1, kLowShelf, 80).Gain(1.5f);
    BandEdit(s, 2, kBell, 350).Gain(-2).Q(1).Dynamic().Threshold(-25).Range(3);
    BandEdit(s, 3, kHighShelf, 8000).Gain(1.5f);
    break;
  case 15:
    BandEdit(s, 1, kHighPass, 70);
    BandEdit(s, 2, kBell, 250).Gain(-2).Q(1.2f);
    BandEdit(s, 3, kHighShelf, 8500).Gain(2);
    break;
  case 16:
    BandEdit(s, 1, kHighPass, 90);
    BandEdit(s, 2, kBell, 3000).Gain(-2).Q(1.5f).Dynamic().Threshold(-22).Range(4);
    break;
  case 17:
    BandEdit(s, 1, kHighPass, 35);
    BandEdit(s, 2, kBell, 400).Gain(-2).Q(0.8f);
    BandEdit(s, 3, kHighShelf, 9000).Gain(1);
    break;
  case 18: BandEdit(s, 1, kBell, 250).Q(1.5f).Dynamic().Threshold(-28).Range(7); break;
  case 19: BandEdit(s, 1, kBell, 3500).Q(2).Dynamic().Threshold(-30); break;
  case 20: BandEdit(s, 1, kBell, 1100).Q(8).Dynamic().Threshold(-32).Range(12); break;
  case 21: Dehum(s, 50); break;
  case 22: Dehum(s, 60); break;
  case 23:
    BandEdit(s, 1, kHighPass, 180).Slope(2);
    BandEdit(s, 2, kLowPass, 4200).Slope(2);
    break;
  case 24:
    BandEdit(s, 1, kHighPass, 400).Slope(3);
    BandEdit(s, 2, kLowPass, 2800).Slope(3);
    break;
  case 25:
    BandEdit(s, 1, kLowShelf, 100).Gain(3);
    BandEdit(s, 2, kBell, 900).Gain(-2).Q(0.7f);
    BandEdit(s, 3, kHighShelf, 9000).Gain(2.5f);
    break;
  case 26: BandEdit(s, 1, kHighShelf, 7000).Gain(2).Channel(kChannelSide); break;
  case 27: BandEdit(s, 1, kBell, 2800).Gain(1.5f).Q(0.8f).Channel(kChannelMid); break;
  case 28: BandEdit(s, 1, kBell, 1800).Q(0.6f).Dynamic().Threshold(-30).Range(9).External(); break;
  case 29: BandEdit(s, 1, kBell, 5000).Q(1).Dynamic().Threshold(-30).Range(4).Upward(); break;
  case 30:
    s[kPhase] = kLinearPhase;
    BandEdit(s, 1, kHighShelf, 9500).Gain(1.5f);
    BandEdit(s, 2, kBell, 300).Gain(-1).Q(1);
    break;
  case 31: BandEdit(s, 1, kTilt, 1000).Gain(3).Q(0.7f); break;
  default: break;
  }
}

// clang-format off
const char* const kRecipeNames[kRecipeCount] = {
    "Neutral",           "Vocal Clarity",     "Vocal Body",
    "Vocal Warmth",      "De-ess Gentle",     "De-ess Firm",
    "Master Clean",      "Master Air",        "Master FIR",
    "Master Warmth",     "Frequency Mix Glue", "Bass Cleanup",
    "Kick Focus",        "Snare Detail",      "Drum Bus Shape",
    "Acoustic Presence", "Electric Edge",     "Piano Balance",
    "Dynamic Mud",       "Dynamic Harshness", "Resonance Tamer",
    "Dehum 50 Hz",       "Dehum 60 Hz",       "Old Radio",
    "Telephone",         "Loudness Smile",    "Mid-Side Air",
    "Center Focus",      "External Sidechain Duck", "Upward Detail",
    "Linear Vocal Polish", "Broad Tilt",
};
// clang-format on

} // namespace

// The base set is built once and copied into each entry before FillRecipe, so no recipe inherits
// another's edits. Names pair with recipes by the same index.
void BuildFactoryRecipes(RecipeTable& out) {
  ParamSet base = DefaultParamSet();
  for (int b = 0; b < kBandCount; ++b)
    base[BandParam(b, kBandEnabled)] = 0.0f;
  for (int i = 0; i < kRecipeCount; ++i) {
    out[i].name = kRecipeNames[i];
    out[i].values = base;
    FillRecipe(i, out[i].values);
  }
}

const RecipeTable& GetFactoryRecipes() {
  // A function-local static is initialised once even when several callers arrive first at the same
  // time. The lambda lets the table stay const after BuildFactoryRecipes fills it.
  static const RecipeTable table = [] {
    RecipeTable t{};
    BuildFactoryRecipes(t);
    return t;
  }();
  return table;
}

bool ValuesMatchRecipe(const ParamSet& values, const ParamSet& recipe) {
  for (int i = 0; i < kParamCount; ++i) {
    const ParamInfo& p = GetParamInfo(i);
    // The tolerance scales with the parameter's span and has a floor. A span of 0 to 1 gives 2e-6,
    // which is below the floor, so 1e-5 is used; a span of 20 to 20000 gives about 0.04.
    const float tolerance = std::max((p.maxValue - p.minValue) * 2e-6f, 1e-5f);
    // Written so that a NaN on either side fails the test.
    if (!(std::fabs(values[i] - recipe[i]) <= tolerance)) return false;
  }
  return true;
}

// When a set matches more than one recipe, the lower index wins. The result is -1 when no recipe
// matches every parameter.
int FindMatchingRecipe(const ParamSet& values) {
  const RecipeTable& recipes = GetFactoryRecipes();
  for (int i = 0; i < kRecipeCount; ++i)
    if (ValuesMatchRecipe(values, recipes[i].values)) return i;
  return -1;
}

} // namespace qn
