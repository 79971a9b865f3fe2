// An open editor on a real plug-in: the plug-in's own callbacks lay it out on a recording
// back end; host edits land in the plug-in's edit log.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/math_constants.h"
#include "plugin/editor/eq_graph.h"
#include "plugin/editor/view_state.h"
#include "tests/graphics/graphics_test_support.h"
#include "tests/plugin/recording_plugin.h"

namespace qn_test {

using qntest::Pt;
using qntest::RecordingGraphics;

// One display tick for a control: whether it asks to be drawn; the frame then marks it clean.
inline bool Tick(ifx::igraphics::IControl& control) {
  const bool dirty = control.IsDirty();
  control.SetClean();
  return dirty;
}

// Blocks of 512 frames of a sine at a linear level on both inputs, through the plug-in.
inline void PlayTone(RecordingPlugin& plugin, double hz, float level, int blocks) {
  std::vector<std::vector<float>> in(2, std::vector<float>(512)), out(2, std::vector<float>(512));
  for (int block = 0, n = 0; block < blocks; ++block) {
    for (int i = 0; i < 512; ++i, ++n)
      in[0][i] = in[1][i] = level * static_cast<float>(std::sin(2.0 * ifx::kPi * hz * n / 48000.0));
    plugin.Run(in, out);
  }
}

class EditorFixture : public ::testing::Test {
protected:
  EditorFixture() {
    plugin.SetMakeGraphicsFunc([this]() { return new RecordingGraphics(plugin, log, 1180, 800); });
    plugin.OpenWindow(nullptr);
    g = static_cast<RecordingGraphics*>(plugin.GetUI());
    plugin.PopulateEditor(g);
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* graph = dynamic_cast<qn::EQGraph*>(g->GetControl(i))) mGraph = graph;
  }
  ~EditorFixture() override { plugin.CloseWindow(); }

  qn::EQGraph& Graph() { return *mGraph; }
  qn::ViewState& View() { return mGraph->GetViewState(); }
  void Set(int index, double value) { plugin.GetParam(index)->Set(value); }
  double Get(int index) const { return plugin.GetParam(index)->Value(); }
  // Copies a fresh snapshot into the graph as a frame would.
  void Frame() { Graph().IsDirty(); }
  void Prepare(double rate) {
    plugin.Setup(rate, 512);
    plugin.OnActivate(true);
    Frame();
  }

  float NodeX(int band) { return Graph().FreqToX(Get(qn::BandParam(band, qn::kBandFrequency))); }
  float NodeY(int band) { return Graph().DbToY(Graph().NodeGainDb(band)); }

  void Press(float x, float y, bool shift = false) { g->OnMouseDown({Pt(x, y, 0, 0, 0, false, shift)}); }
  // The deltas only need to be non-zero for the drag to be dispatched.
  void DragTo(float x, float y, bool shift = false) { g->OnMouseDrag({Pt(x, y, 1.f, 1.f, 0, false, shift)}); }
  void Release(float x, float y) { g->OnMouseUp({Pt(x, y)}); }

  std::vector<std::string> DrawnTexts() const {
    std::vector<std::string> out;
    for (const auto& t : g->texts)
      out.push_back(t.str);
    return out;
  }
  bool Drew(const std::string& text) const {
    for (const auto& t : g->texts)
      if (t.str == text) return true;
    return false;
  }
  void DrawGraph() {
    g->ops.clear();
    g->texts.clear();
    Frame();
    Graph().Draw(*g);
  }

  RecordingPlugin plugin;
  qntest::Log log;
  RecordingGraphics* g = nullptr;

private:
  qn::EQGraph* mGraph = nullptr;
};

} // namespace qn_test
