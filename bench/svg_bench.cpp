// SVG parse cost: the editor's logo-sized document and a large generated one.
#include "graphics/svg_parser.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using ifx::igraphics::SVGImage;

namespace {

// A small document with a gradient referenced through url(), absolute and relative path commands
// including the smooth-curve shorthand, a rounded rect and a circle.
std::string Logo() {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='240px' height='60px' viewBox='0 0 240 60'>"
         "<defs><linearGradient id='s' x2='0%' y2='100%'><stop offset='0' stop-color='#fafafa'/>"
         "<stop offset='1' stop-color='#9a9a9a'/></linearGradient></defs>"
         "<g fill='url(#s)' stroke='#202020' stroke-width='1.5'>"
         "<path d='M10,50 L25,10 L40,50 Z M18,38 h14'/>"
         "<path d='M50 10 v40 h12 c10 0 16-8 16-20 s-6-20-16-20 z'/>"
         "<rect x='90' y='10' width='30' height='40' rx='6'/><circle cx='150' cy='30' r='20'/></g></svg>";
}

// Places `shapes` copies of one path on a grid of 100 columns 10 px apart; shape 1234, for
// instance, gets translate(340,120). Each path carries a transform and arc, cubic and quadratic
// segments.
std::string Large(int shapes) {
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'>";
  for (int i = 0; i < shapes; ++i) {
    const std::string x = std::to_string(i % 100 * 10), y = std::to_string(i / 100 * 10);
    s += "<path transform='translate(" + x + "," + y +
         ") rotate(15)' fill='rgb(10,20,30)' d='M0 0 L8 0 "
         "A4 4 0 0 1 8 8 C6 10 2 10 0 8 Q-2 4 0 0 Z'/>";
  }
  return s + "</svg>";
}

void Parse(benchmark::State& state, const std::string& text) {
  std::vector<char> copy;
  for (auto _ : state) {
    // Each iteration parses a fresh NUL-terminated copy, and the copy is timed along with the
    // parse.
    copy.assign(text.begin(), text.end());
    copy.push_back('\0');
    SVGImage* image = SVGImage::Parse(copy.data(), "px", 72.0f);
    benchmark::DoNotOptimize(image);
    SVGImage::Delete(image);
  }
  // The byte rate counts the text length without the terminator.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SvgLogo(benchmark::State& state) {
  Parse(state, Logo());
}
void BM_SvgThousandPaths(benchmark::State& state) {
  Parse(state, Large(1000));
}

} // namespace

BENCHMARK(BM_SvgLogo);
BENCHMARK(BM_SvgThousandPaths);
BENCHMARK_MAIN();
