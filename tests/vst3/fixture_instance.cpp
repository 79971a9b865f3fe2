// The fixture module's one class.
#include "tests/vst3/fixture_plugin.h"
#include "vst3/module_entry.h"

namespace ifx {

namespace {

// The module's single class: its class ID is four FourCC words, followed by three strings and the
// function that creates a `FixturePlugin`.
const ModuleClass kClasses[] = {
    {{FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("Fxtr")},
     "Fixture",
     "Fx",
     "0.1.0",
     &CreateVST3Instance<vst3fixture::FixturePlugin>},
};

} // namespace

const ModuleDescription& GetModuleDescription() {
  // The class count of 1 matches the one entry in `kClasses`.
  static const ModuleDescription d{"DAVRELKIN", "", "", kClasses, 1};
  return d;
}

} // namespace ifx
