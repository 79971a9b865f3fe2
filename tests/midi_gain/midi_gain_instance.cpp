// The MidiGain module's classes.
#include "tests/midi_gain/midi_gain.h"
#include "vst3/module_entry.h"

namespace ifx {

namespace {

// The two classes share their first three id words and differ only in the fourth. Each entry pairs
// an id, a name, a category and a version with the factory for that class.
const ModuleClass kClasses[] = {
    {{FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("MGan")},
     "MidiGain",
     "Fx",
     "0.1.0",
     &CreateVST3Instance<midigain::MidiGain>},
    {{FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("MGmm")},
     "MidiGain Memo",
     "Fx",
     "0.1.0",
     &CreateVST3Instance<midigain::MidiGainMemo>},
};

} // namespace

const ModuleDescription& GetModuleDescription() {
  // The count of 2 matches the number of entries in kClasses.
  static const ModuleDescription d{"DAVRELKIN", "", "", kClasses, 2};
  return d;
}

} // namespace ifx
