/*
 * Holds the editor's fixed English help strings and the three lookups over them. ParamHelpText
 * splits a flat parameter index between the global table and, past the globals, one per-field
 * table shared by every band, so all bands show the same text for the same field. TabHelpTitle and
 * TabHelpText index two parallel three-entry tables. Any out-of-range index gives an empty string
 * rather than a null pointer. The named strings in the help namespace mostly come in Title/Text
 * pairs that callers hand over together, as Knob does with the invalid-value pair.
 */
#include "plugin/editor/help_texts.h"

#include "plugin/param_table.h"

namespace qn {

namespace {

// One entry per global parameter, in parameter-index order, because ParamHelpText indexes this
// array directly with the parameter index. Adjacent string literals are joined by the compiler, so
// each split text below is still a single entry; twelve entries are written. A missing comma
// between two entries would merge them and shift every later text onto the wrong parameter. Any
// element left without an initializer would be a null pointer.
const char* const kGlobalHelp[kGlobalParamCount] = {
    "Minimum Phase uses biquads. Linear Phase FIR uses a real symmetric static kernel; active per-band "
    "dynamics "
    "add minimum-phase correction, so dynamic operation is mixed phase. Both modes have fixed latency.",
    "Trim the processed input and internal detectors. The aligned dry reference remains untrimmed.",
    "Trim normal mixed output. No hidden peak limiter or loudness normalization is applied.",
    "Blend aligned dry and processed sound. Mix 0 is exact delayed dry with neutral Output, Delta off and "
    "all band "
    "Listen switches off.",
    "Scale static and dynamic band gains from 0 to 200%. Graph responses follow Scale; physical gain "
    "controls "
    "retain their stored values.",
    "Link stereo band detector levels. Individual band Channel controls determine which component is "
    "processed.",
    "Return exact delayed, untrimmed dry while keeping the engine warm. Fixed latency remains in both phase "
    "modes.",
    "Monitor aligned dry minus wet. Active band Listen takes priority. Bypass overrides both monitor modes.",
    "Show actual windowed input and output FFT spectra. These are dBFS spectra, separate from the EQ "
    "transfer "
    "curves in dB. No idle waveform is synthesized.",
    "Choose the smoothing speed of the actual spectral analyzer, not the EQ or compression timing.",
    "Trim the band detector signal for both Internal and External sources, including Listen. Missing "
    "auxiliary "
    "input falls back visibly to Internal; connected silence stays External.",
    "Choose the EQ transfer display range: +/-12, 24 or 36 dB. The separate spectrum axis remains -96 to 0 "
    "dBFS.",
};

// One entry per band field, in field order, shared by all bands: entry k is the help for field k
// of any band. Seventeen entries are written, from Enable to Listen. Adding or reordering a band
// field needs the matching change here, or every band shows the wrong text for that field and for
// all fields after it.
const char* const kBandHelp[kBandFieldCount] = {
    "Enable or bypass this stable band slot. Disabled slots keep their automation IDs and settings; deletion "
    "never "
    "renumbers other bands.",
    "Choose Bell, Low Shelf, High Shelf, High Pass, Low Pass, Notch, Band Pass or Tilt. Dynamics apply to "
    "Bell, "
    "shelves and Tilt only.",
    "Set frequency from 20 Hz to 22 kHz. Enter Hz or kHz. Graph nodes use a logarithmic frequency axis; "
    "frequencies above the current graph limit remain editable here.",
    "Set static gain from -24 to +24 dB. Active for Bell, shelves and Tilt. Global Scale affects the actual "
    "response and node position.",
    "Set filter Q from 0.15 to 30. Higher values concentrate the response. Wheel over a node to adjust Q; "
    "Shift is "
    "finer.",
    "Select 12, 24, 36 or 48 dB/oct high-pass or low-pass order. Other filter types do not use Slope.",
    "Enable real band-local dynamics for Bell, shelves or Tilt. In FIR mode the dynamic correction is "
    "minimum "
    "phase, so the combined response is mixed phase.",
    "Set the band detector threshold in dBFS. Lower it to involve more of that frequency region.",
    "Set the band compression ratio above threshold. This changes this band's gain, not a broadband "
    "compressor.",
    "Set the soft-knee width around the band threshold in dB.",
    "Set band gain response attack in milliseconds. Enter ms or s; Shift-drag is finer.",
    "Set band gain recovery in milliseconds. Enter ms or s.",
    "Bound the dynamic cut or boost in dB. Drag the selected band's square range handle for the same stable "
    "parameter.",
    "Select Downward Cut or Upward Boost. The signed live band readout reports actual dynamic gain, negative "
    "for "
    "cut and positive for boost.",
    "Use the internal pre-EQ programme or a genuine external auxiliary detector for this band. Missing "
    "external "
    "connection falls back; connected silence does not.",
    "Apply this band to Stereo, Left, Right, Mid or Side. The graph transfer is left-output row energy for "
    "uncorrelated equal-power stereo, not a coherent sum.",
    "Listen to the actual frequency-limited detector region, aligned to the output. External audio is "
    "audible only "
    "through explicit Listen. Bypass overrides Listen.",
};

// Titles and texts are parallel arrays: tab n uses entry n of both, so both arrays must keep the
// same order.
const char* const kTabTitles[3] = {"BAND / SHAPE", "BAND / DYNAMICS", "GLOBAL / SIGNAL AND SCALE"};
// The order matches the titles above: shape, dynamics, then global.
const char* const kTabTexts[3] = {
    "Frequency, Gain and Q shape the selected slot. Slope applies only to high-pass and low-pass filters; "
    "dynamics "
    "timing is active only for enabled gain filters.",
    "Enable Dynamics for Bell, shelves or Tilt, then set Threshold, Ratio and Range. The graph square "
    "adjusts "
    "Range; live signed band gain is actual engine data.",
    "Input, Output, Mix, Scale, stereo detector linking and auxiliary trim are global processing controls. "
    "Phase "
    "and analyzer display preferences are above the graph.",
};

} // namespace

// With kGlobalParamCount 12 and kBandFieldCount 17, index 48 gives (48 - 12) % 17 = 2, the
// frequency text. Index 29 gives (29 - 12) % 17 = 0, the Enable text of the next band.
const char* ParamHelpText(int32_t index) {
  // A negative index or one at or past kParamCount returns an empty string, never null, so the
  // result can go straight into SetTooltip or SetHelp.
  if (index < 0 || index >= kParamCount) return "";
  if (index < kGlobalParamCount) return kGlobalHelp[index];
  // The modulo keeps only the field and drops the band number. This is why the band table needs
  // just one row of texts.
  return kBandHelp[(index - kGlobalParamCount) % kBandFieldCount];
}

// The tab is unsigned, so one upper-bound check covers every invalid value; any tab of 3 or more
// gives an empty title.
const char* TabHelpTitle(uint32_t tab) {
  return tab < 3 ? kTabTitles[tab] : "";
}
// Same bound as TabHelpTitle, so a title and its text are either both present or both empty.
const char* TabHelpText(uint32_t tab) {
  return tab < 3 ? kTabTexts[tab] : "";
}

namespace help {
// A namespace-scope const object has internal linkage unless it is declared extern. These
// definitions get external linkage from the extern declarations in help_texts.h, which is included
// at the top, so other files can link to them.
const char* const kBandSelectedTitle = "SELECTED BAND / STABLE SLOT";
const char* const kBandSelectedText =
    "Select Shape or Dynamics below. Each numbered slot keeps the same host "
    "parameter IDs after enabling, deleting or changing filter type.";
const char* const kBandAddedTitle = "ADDED STABLE BAND SLOT";
const char* const kBandAddedText =
    "This reused slot keeps its original host IDs. Drag the node, wheel Q, or edit "
    "physical values below. Existing enabled bands are not renumbered.";
const char* const kNoFreeSlotTitle = "TWELVE SLOTS IN USE";
const char* const kNoFreeSlotText =
    "Disable or delete a band to reuse its stable slot. No extra host IDs are "
    "created and existing automation never moves to another slot.";
const char* const kBandDeletedTitle = "BAND DISABLED / IDS PRESERVED";
const char* const kBandDeletedText =
    "Deletion disables the selected slot and its Listen switch. Other band "
    "parameters and all automation IDs remain in place; Enable restores this "
    "slot's stored settings.";
const char* const kAddBandTitle = "ADD BAND";
const char* const kAddBandText =
    "Add the next disabled stable slot at 1 kHz/0 dB. Double-click an empty graph area to "
    "place a new Bell at that frequency and gain. Maximum 12 slots.";
const char* const kDeleteBandTitle = "DELETE / DISABLE SLOT";
const char* const kDeleteBandText =
    "Disable the selected slot and its Listen switch. No band or host automation ID is renumbered.";
const char* const kABTitle = "A/B COMPARISON";
const char* const kABText =
    "Switch complete 216-parameter settings, including all 12 bands and global display "
    "preferences. COPY clones the current slot into the other slot.";
const char* const kCopyTitle = "COPY CURRENT SETTINGS";
const char* const kCopyText =
    "Copy all 12 bands and global preferences into the other A/B slot, then compare a change.";
const char* const kRecipesTitle = "32 FACTORY RECIPES";
const char* const kRecipesText =
    "Choose detailed neutral, vocal, de-ess, instrument, mix, FIR, dehum and creative "
    "starting points. Custom means current controls differ from the selected recipe.";
const char* const kGraphTitle = "EQ GRAPH / WET EQ AND TARGET";
const char* const kGraphText = "FFT measures routed I/O in dBFS. Wet EQ excludes trims, Mix and monitoring. "
                               "Copper/teal are applied filter "
                               "snapshots; dashed violet is the static target (analytic biquads or cached "
                               "finite-window FIR), excluding live "
                               "dynamics. Left-output row energy.";
const char* const kNodeGrabbedTitle = "GRAPH / FREQUENCY AND GAIN";
const char* const kNodeGrabbedText =
    "Drag in log-frequency/dB space. Shift is finer, wheel adjusts Q. The selected "
    "node follows global Scale; numerical Gain retains its stored parameter value.";
// No text is paired with this title or with kWheelQTitle here, so whoever shows them supplies the
// text.
const char* const kRangeGrabbedTitle = "DYNAMIC RANGE / STABLE PARAMETER";
const char* const kWheelQTitle = "GRAPH / BAND Q";
const char* const kInvalidValueTitle = "VALID PHYSICAL VALUES";
const char* const kInvalidValueText =
    "Enter a finite number with its displayed unit. Frequency accepts Hz/kHz; "
    "timing accepts ms/s. Invalid input leaves the value unchanged.";
// This tooltip and the two below are single strings, not Title/Text pairs.
const char* const kGraphTooltip =
    "Drag frequency/gain; wheel Q; Shift is finer. Double-click an empty graph area "
    "adds a stable slot. Drag the selected square handle for dynamic Range.";
const char* const kBandSlotTooltip =
    "Select this stable band. Live signed dB is actual dynamic gain. Enable/Delete "
    "affects this slot without renumbering others.";
const char* const kRecipeMenuTooltip =
    "32 complete factory recipes. Edits display Custom; all 12 stable slots are saved.";
} // namespace help

} // namespace qn
