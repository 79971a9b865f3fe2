/*
 * Checks the factory recipe table. Each recipe must pass the validity check and come back
 * bit-identical from sanitising. Recipe 0 must equal the default set. Names, enabled bands and
 * phase follow a pinned table, listed fields hold their values while unlisted ones keep defaults,
 * and matching a set back to a recipe follows a per-parameter tolerance. All tests read one shared
 * table through GetFactoryRecipes and address band fields through 1-based band numbers.
 */
#include "plugin/recipes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/state_chunk.h"

namespace qn {
namespace {

// Converts a 1-based band number to the 0-based one BandParam takes, so Band(1, kBandQ) is
// BandParam(0, kBandQ).
int Band(int band, int field) {
  return BandParam(band - 1, field);
}

TEST(Recipes, EveryRecipeIsAValidCompleteSet) {
  const RecipeTable& recipes = GetFactoryRecipes();
  // Two calls return the same address, so the table is one shared object rather than a copy per
  // call.
  EXPECT_EQ(&recipes, &GetFactoryRecipes());
  for (int i = 0; i < kRecipeCount; ++i) {
    SCOPED_TRACE(recipes[i].name);
    EXPECT_TRUE(IsStateValid(recipes[i].values));
    ParamSet sanitised;
    SanitizeParamSet(sanitised.data(), recipes[i].values.data());
    // A byte comparison rather than ==, so sanitising must leave every value bit-identical, not
    // just numerically equal.
    EXPECT_EQ(0, std::memcmp(sanitised.data(), recipes[i].values.data(), sizeof(ParamSet)));
  }
}

TEST(Recipes, NeutralIsTheDefaultSet) {
  const ParamSet defaults = DefaultParamSet();
  EXPECT_STREQ("Neutral", GetFactoryRecipes()[0].name);
  EXPECT_EQ(0, std::memcmp(defaults.data(), GetFactoryRecipes()[0].values.data(), sizeof(ParamSet)));
}

TEST(Recipes, NamesAndEnabledBandsFollowTheTable) {
  struct Row {
    int index;
    const char* name;
    int enabledBands;
  };
  // clang-format off
  const Row rows[] = {
      {0, "Neutral", 4},        {1, "Vocal Clarity", 3},       {2, "Vocal Body", 2},
      {3, "Vocal Warmth", 2},   {4, "De-ess Gentle", 1},       {5, "De-ess Firm", 1},
      {6, "Master Clean", 2},   {7, "Master Air", 1},          {8, "Master FIR", 2},
      {9, "Master Warmth", 2},  {10, "Frequency Mix Glue", 3}, {11, "Bass Cleanup", 2},
      {12, "Kick Focus", 3},    {13, "Snare Detail", 3},       {14, "Drum Bus Shape", 3},
      {15, "Acoustic Presence", 3}, {16, "Electric Edge", 2},  {17, "Piano Balance", 3},
      {18, "Dynamic Mud", 1},   {19, "Dynamic Harshness", 1},  {20, "Resonance Tamer", 1},
      {21, "Dehum 50 Hz", 12},  {22, "Dehum 60 Hz", 12},       {23, "Old Radio", 2},
      {24, "Telephone", 2},     {25, "Loudness Smile", 3},     {26, "Mid-Side Air", 1},
      {27, "Center Focus", 1},  {28, "External Sidechain Duck", 1}, {29, "Upward Detail", 1},
      {30, "Linear Vocal Polish", 2}, {31, "Broad Tilt", 1},
  };
  // clang-format on
  const RecipeTable& recipes = GetFactoryRecipes();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.name, recipes[r.index].name);
    int enabled = 0;
    for (int b = 1; b <= kBandCount; ++b) {
      // A band counts as on only when its enabled field is exactly 1.0f.
      const bool on = recipes[r.index].values[Band(b, kBandEnabled)] == 1.0f;
      enabled += on;
      // Listed bands are the first ones, in order.
      EXPECT_EQ(on, b <= r.enabledBands) << "band " << b;
    }
    // The count must agree as well, so a recipe cannot enable extra bands beyond its listed first
    // ones.
    EXPECT_EQ(r.enabledBands, enabled);
    const float phase = recipes[r.index].values[kPhase];
    // Only recipes 8 (Master FIR) and 30 (Linear Vocal Polish) have phase 1; every other row
    // expects 0.
    EXPECT_EQ((r.index == 8 || r.index == 30) ? 1.0f : 0.0f, phase);
  }
}

TEST(Recipes, ListedFieldsAreSetAndOthersKeepDefaults) {
  struct Row {
    int recipe;
    int index;
    float value;
  };
  // clang-format off
  const Row rows[] = {
      {1, Band(1, kBandType), kHighPass},    {1, Band(2, kBandQ), 1.2f},
      {1, Band(3, kBandFrequency), 3200},    {1, Band(1, kBandQ), 0.7071f},
      {4, Band(1, kBandThreshold), -28},     {4, Band(1, kBandAttack), 1},
      {4, Band(1, kBandRelease), 75},        {4, Band(1, kBandRange), 4},
      {4, Band(1, kBandDynamic), 1},         {4, Band(1, kBandRatio), 4},
      {6, Band(2, kBandGain), -0.8f},        {9, Band(2, kBandGain), -0.6f},
      {10, Band(3, kBandAttack), 25},        {10, Band(3, kBandRelease), 250},
      {10, Band(3, kBandThreshold), -24},    {14, Band(2, kBandThreshold), -25},
      {14, Band(3, kBandDynamic), 0},        {19, Band(1, kBandRange), 6},
      {21, Band(12, kBandFrequency), 600},   {22, Band(12, kBandFrequency), 720},
      {22, Band(7, kBandQ), 25},             {22, Band(7, kBandType), kNotch},
      {23, Band(1, kBandSlope), 2},          {24, Band(2, kBandType), kLowPass},
      {24, Band(2, kBandSlope), 3},          {24, Band(2, kBandFrequency), 2800},
      {26, Band(1, kBandChannel), kChannelSide}, {27, Band(1, kBandChannel), kChannelMid},
      {28, Band(1, kBandDetector), kDetectorExternal}, {28, Band(1, kBandDirection), kDownwardCut},
      {29, Band(1, kBandDirection), kUpwardBoost}, {31, Band(1, kBandType), kTilt},
      {31, Band(1, kBandQ), 0.7f},
      // Bands a recipe does not list stay disabled with their own defaults.
      {24, Band(3, kBandEnabled), 0},        {24, Band(3, kBandFrequency), 250},
      {7, Band(2, kBandFrequency), 120},     {7, Band(1, kBandGain), 1.5f},
      {7, kMix, 100},                        {7, kAnalyzer, 1},
  };
  // clang-format on
  const RecipeTable& recipes = GetFactoryRecipes();
  // Exact float equality: each listed value must be stored exactly as written, and a failure names
  // the recipe and parameter.
  for (const Row& r : rows)
    EXPECT_EQ(r.value, recipes[r.recipe].values[r.index])
        << recipes[r.recipe].name << ", parameter " << GetParamInfo(r.index).name;
}

TEST(Recipes, EachRecipeMatchesItselfFirst) {
  const RecipeTable& recipes = GetFactoryRecipes();
  // The matcher returns the first recipe within tolerance, so each recipe finding itself also
  // proves no earlier recipe lies within tolerance of it.
  for (int i = 0; i < kRecipeCount; ++i)
    EXPECT_EQ(i, FindMatchingRecipe(recipes[i].values));
}

// The tolerances in the comments below fit max(range × 2e-6, 1e-5): 19980 × 2e-6 ≈ 0.04, and 48 ×
// 2e-6 = 9.6e-5.
TEST(Recipes, MatchingFollowsThePerParameterTolerance) {
  const int telephone = 24;
  const int freq = Band(1, kBandFrequency);  // range 19980 Hz: tolerance about 0.04
  const int gain = Band(2, kBandGain);       // range 48 dB: tolerance 9.6e-5
  const int enabled = Band(3, kBandEnabled); // range 1: the 1e-5 floor applies
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    int index;
    float delta;
    int expected;
  };
  // Each delta falls on one side of its tolerance. For frequency, +0.01 and −0.03 stay under 0.04,
  // while +0.06 and +1 exceed it. For gain, 9e-5 < 9.6e-5 < 1.1e-4. For enabled, 8e-6 < 1e-5 <
  // 2e-5. A NaN mix matches nothing, because every comparison with NaN is false.
  const Row rows[] = {
      {freq, 1.0f, -1},         {freq, 0.01f, telephone}, {freq, -0.03f, telephone},   {freq, 0.06f, -1},
      {gain, 9e-5f, telephone}, {gain, -1.1e-4f, -1},     {enabled, 8e-6f, telephone}, {enabled, 2e-5f, -1},
      {kMix, nan, -1},
  };
  for (const Row& r : rows) {
    // Starts from a fresh copy of the Telephone recipe each row, so only one parameter ever
    // deviates.
    ParamSet values = GetFactoryRecipes()[telephone].values;
    values[r.index] += r.delta;
    EXPECT_EQ(r.expected, FindMatchingRecipe(values)) << GetParamInfo(r.index).name << " + " << r.delta;
  }
}

} // namespace
} // namespace qn
