// The 32 factory recipes: a name and a complete ParamSet each. Recipe i is framework preset i.
//
//   GetFactoryRecipes()          the table, built once on first use (thread-safe), never changed
//   BuildFactoryRecipes(out)     fills a table from scratch (what the first call uses)
//   FindMatchingRecipe(values)   first recipe that every value matches within its tolerance, -1 none
//   ValuesMatchRecipe(v, r)      the per-parameter tolerance test behind it
#pragma once

#include <array>

#include "plugin/param_table.h"

namespace qn {

constexpr int kRecipeCount = 32;

struct FactoryRecipe {
  const char* name;
  ParamSet values;
};

using RecipeTable = std::array<FactoryRecipe, kRecipeCount>;

void BuildFactoryRecipes(RecipeTable& out);
const RecipeTable& GetFactoryRecipes();

// |v_i - r_i| <= max((max_i - min_i) * 2e-6, 1e-5) for every parameter, in f32 arithmetic.
// A NaN never matches.
bool ValuesMatchRecipe(const ParamSet& values, const ParamSet& recipe);
int FindMatchingRecipe(const ParamSet& values);

} // namespace qn
