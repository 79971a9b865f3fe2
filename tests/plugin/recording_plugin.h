// A thin host-side wrapper of the plug-in class for tests: it records what a host would be
// told (edits, latency and tail reports) and drives blocks through the processor base the way
// a format wrapper does (connect channels, bind buffers, process the bound buffers).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "plugin/quilloran.h"

namespace qn_test {

struct HostEdit {
  enum Kind { kBegin, kValue, kEnd } kind;
  int32_t index;
  double value; // normalised, for kValue

  bool operator==(const HostEdit& o) const { return kind == o.kind && index == o.index && value == o.value; }
};

class RecordingPlugin : public qn::Quilloran {
public:
  RecordingPlugin() : Quilloran(ifx::InstanceInfo{}) {}

  std::vector<HostEdit> edits;
  std::vector<int32_t> latencyReports;
  std::vector<int32_t> tailReports;
  // How often the plug-in's change hooks ran per parameter, and the last editor origin (fixed
  // storage: counting never allocates).
  std::array<int32_t, qn::kParamCount> valueChanges{};
  std::array<int32_t, qn::kParamCount> editorChanges{};
  ifx::ChangeOrigin lastEditorOrigin = ifx::kOriginUnknown;

  void NotifyHostEditBegin(int32_t i) override { edits.push_back({HostEdit::kBegin, i, 0.0}); }
  void NotifyHostEditValue(int32_t i, double v) override { edits.push_back({HostEdit::kValue, i, v}); }
  void NotifyHostEditEnd(int32_t i) override { edits.push_back({HostEdit::kEnd, i, 0.0}); }
  void OnParamValueChanged(int32_t i) override {
    if (i >= 0 && i < qn::kParamCount) ++valueChanges[static_cast<size_t>(i)];
    Quilloran::OnParamValueChanged(i);
  }
  void OnEditorParamChange(int32_t i, ifx::ChangeOrigin origin) override {
    if (i >= 0 && i < qn::kParamCount) ++editorChanges[static_cast<size_t>(i)];
    lastEditorOrigin = origin;
    Quilloran::OnEditorParamChange(i, origin);
  }
  void SetLatency(int32_t samples) override {
    latencyReports.push_back(samples);
    Quilloran::SetLatency(samples);
  }
  void SetTailSize(int32_t samples) override {
    tailReports.push_back(samples);
    Quilloran::SetTailSize(samples);
  }

  // Host set-up before activation.
  void Setup(double sampleRate, int32_t maxBlock) {
    SetSampleRate(sampleRate);
    ASSERT_TRUE(SetBlockSize(maxBlock));
  }

  // One host block: main inputs (0-2 channels), optional side-chain (0-2 channels), outputs
  // (1 or 2 channels) of equal length.
  void Run(std::vector<std::vector<float>>& main, std::vector<std::vector<float>>& outs,
           std::vector<std::vector<float>>* side = nullptr) {
    const int32_t frames = static_cast<int32_t>(outs[0].size());
    const int32_t nMain = static_cast<int32_t>(main.size());
    const int32_t nSide = side ? static_cast<int32_t>(side->size()) : 0;
    MarkChannelsConnected(ifx::kInput, 0, MaxNChannels(ifx::kInput), false);
    MarkChannelsConnected(ifx::kOutput, 0, MaxNChannels(ifx::kOutput), false);
    MarkChannelsConnected(ifx::kInput, 0, nMain, true);
    MarkChannelsConnected(ifx::kInput, 2, nSide, true);
    MarkChannelsConnected(ifx::kOutput, 0, static_cast<int32_t>(outs.size()), true);
    SetMainInputChannels(nMain);
    SetSidechainConnected(nSide > 0);

    std::vector<float*> in, sc, out;
    for (auto& c : main)
      in.push_back(c.data());
    for (int32_t c = 0; c < nSide; ++c)
      sc.push_back((*side)[c].data());
    for (auto& c : outs)
      out.push_back(c.data());
    if (nMain) {
      ASSERT_TRUE(BindHostBuffers(ifx::kInput, 0, nMain, in.data(), frames));
    }
    if (nSide) {
      ASSERT_TRUE(BindHostBuffers(ifx::kInput, 2, nSide, sc.data(), frames));
    }
    ASSERT_TRUE(BindHostBuffers(ifx::kOutput, 0, static_cast<int32_t>(outs.size()), out.data(), frames));
    ASSERT_TRUE(ProcessBoundBuffers(frames));
  }
};

} // namespace qn_test
