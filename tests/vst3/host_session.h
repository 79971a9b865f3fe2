// A randomised host session: one plug-in instance driven through its VST3 interfaces only, by a
// seeded random sequence of what hosts do, in the orders they do it. The main thread makes the
// lifecycle, bus, set-up, controller and state calls; a second thread is the audio thread and
// calls process (and sometimes setProcessing) while the controller and state calls go on.
//
//   RunHostSession(create, options, watch, stepsRun) -> the broken invariants, empty when all
//                                                      held; the main-thread steps it ran (fewer
//                                                      than asked when the time limit ended it)
//
// Checked throughout: every call returns; every output sample of an accepted block is finite;
// the latency is always 4352; every state the plug-in writes loads again and reads back
// byte-identical; a refused state changes nothing; setupProcessing refuses a rate that is not
// a finite positive number; and the audio thread makes no heap, lock or wait call inside the
// plug-in (the AudioThreadWatch sees them; the platform supplies it).
//
// A seed fixes what each thread does; how the two threads interleave follows the scheduler, so
// every failure names the step it came near.
//
// Portable: the module is reached through the factory function given, so the same session
// runs under Wine on the plug-in module and natively on the wrapper linked in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pluginterfaces/base/funknown.h"

namespace vst3session {

// Counts what the plug-in does on the audio thread. Arm() and Disarm() are called on the audio
// thread around every call into the plug-in; Report() returns one line per offending call kind
// seen while armed (empty when there were none) and clears the counts.
class AudioThreadWatch {
public:
  virtual ~AudioThreadWatch() = default;
  virtual void Arm() = 0;
  virtual void Disarm() = 0;
  virtual std::vector<std::string> Report() = 0;
};

struct Options {
  uint64_t seed = 1;
  int steps = 300;         // main-thread host actions
  double seconds = 30.0;   // the session ends early when this is spent
  bool verbose = false;    // print each main-thread action
  bool plainInput = false; // silence, sines, noise and squares only: no NaN, infinite, huge or
                           // denormal samples (tells their faults from the others)
};

// create: a new plug-in object (its IComponent, or any interface it answers IComponent for),
// with one reference for the caller; null on failure.
using CreateFunction = std::function<Steinberg::FUnknown*()>;

std::vector<std::string> RunHostSession(const CreateFunction& create, const Options& options,
                                        AudioThreadWatch* watch, int* stepsRun = nullptr);

// Parses "[--steps N] [--seconds S] [--verbose] [--plain-input] [seed ...]" and runs every seed (a fixed list
// when none is given); prints one line per seed with its time and steps, a line when the time limit ended it
// early, and every failure. Returns the process exit code.
int RunSessionsFromCommandLine(int argc, char** argv, const CreateFunction& create, AudioThreadWatch* watch);

} // namespace vst3session
