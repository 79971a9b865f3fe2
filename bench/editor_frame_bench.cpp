// Cost of one editor frame through the real window layer and OpenGL back end: the standalone's
// plug-in object and its editor (1180 x 800) in a top-level window of their own, no audio. Each
// iteration invalidates an area of the editor window and lets the paint handler draw it and put
// it in the window, as a display tick does: the whole editor, or the graph's rect alone. The
// CPU column is the whole process (UI thread, and under Wine Mesa's software-renderer threads).
//
// Usage: bench_editor_frame [--benchmark_filter=regex] [--benchmark_repetitions=N]
// Run under Wine: tools/wine-run build/windows/bench/bench_editor_frame.exe
// First: it includes windows.h and takes back the names windows.h maps to its own functions.
#include "graphics/win/igraphics_win.h"

#include <benchmark/benchmark.h>

#include "app/plugin_app.h"
#include "plugin/editor/eq_graph.h"

namespace {

using ifx::igraphics::IGraphics;
using ifx::igraphics::IGraphicsWin;

// The editor, opened once for every benchmark of the run.
struct Editor {
  ifx::IPluginAPP* plugin = nullptr;
  HWND window = nullptr;
  RECT graph{};
  RECT all{};

  Editor() {
    plugin = ifx::MakePlugin(ifx::InstanceInfo{});
    if (!plugin) return;
    plugin->SetSampleRate(48000.0);
    plugin->OnReset();
    plugin->OnActivate(true);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QnBenchEditorFrame";
    RegisterClassW(&wc);
    RECT r{0, 0, plugin->GetEditorWidth(), plugin->GetEditorHeight()};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
    AdjustWindowRect(&r, style, FALSE);
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"Quilloran frame bench", style, 0, 0, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!host || !plugin->OpenWindow(host) || !plugin->GetUI()) return;
    IGraphics& ui = *plugin->GetUI();
    window = static_cast<HWND>(ui.GetWindow());
    // Frames come only from the benchmark.
    KillTimer(window, IGraphicsWin::kTimerId);
    GetClientRect(window, &all);
    for (int32_t i = 0; i < ui.NControls(); ++i)
      if (dynamic_cast<qn::EQGraph*>(ui.GetControl(i))) {
        const ifx::igraphics::Rect b = ui.GetControl(i)->GetRECT();
        const float s = ui.GetCombinedScale();
        graph = RECT{static_cast<LONG>(b.L * s), static_cast<LONG>(b.T * s), static_cast<LONG>(b.R * s),
                     static_cast<LONG>(b.B * s)};
      }
    // The first frame loads fonts and images and fills the glyph atlas.
    Frame(all);
  }

  // One paint of the area, then whatever the window system wants to do with it.
  void Frame(const RECT& area) {
    InvalidateRect(window, &area, FALSE);
    UpdateWindow(window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  ~Editor() {
    if (!plugin) return;
    plugin->CloseWindow();
    delete plugin;
  }
};

Editor* gEditor = nullptr;

Editor& TheEditor() {
  if (!gEditor) gEditor = new Editor();
  return *gEditor;
}

void Run(benchmark::State& state, bool graphOnly) {
  Editor& e = TheEditor();
  if (!e.window || (graphOnly && e.graph.right == 0)) {
    state.SkipWithError("the editor could not be opened");
    return;
  }
  const RECT area = graphOnly ? e.graph : e.all;
  for (auto _ : state)
    e.Frame(area);
  state.counters["pixels"] = static_cast<double>((area.right - area.left) * (area.bottom - area.top));
}

void BM_FullEditorFrame(benchmark::State& state) {
  Run(state, false);
}
BENCHMARK(BM_FullEditorFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GraphFrame(benchmark::State& state) {
  Run(state, true);
}
BENCHMARK(BM_GraphFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The editor closes with its GL context while the process is whole.
  delete gEditor;
  return 0;
}
