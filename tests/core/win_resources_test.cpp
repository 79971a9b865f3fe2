/*
 * Tests resource lookup by name and type. A name and type found among the program's own resources,
 * matched whole and without regard to case, give code 2 and the stored upper-case name. An
 * existing file path gives code 1 and the path itself. Anything else gives 0 and an empty output.
 * LoadResourceData returns the data and its size, or null and size 0 for unknown, empty, null or
 * under-8-byte entries.
 */
#include "core/win_resources.h"

#include "core/win_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ifx;

// The test program carries win_resources_test.rc.

TEST(WinResources, ResolveFindsModuleResourcesWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* type;
    int32_t code;
    const char* out;
  } cases[] = {
      {"roboto-regular.ttf", "ttf", 2, "ROBOTO-REGULAR.TTF"},
      {"Roboto-Regular.TTF", "TTF", 2, "ROBOTO-REGULAR.TTF"},
      {"logo.svg", "svg", 2, "LOGO.SVG"},
      {"LOGO.SVG", "Svg", 2, "LOGO.SVG"},
      {"logo.svg", "ttf", 0, ""}, // wrong type
      {"logo", "svg", 0, ""},     // names match whole
      {"missing.ttf", "ttf", 0, ""},
      {"7", "ttf", 0, ""}, // numeric identifiers are not names
      {"", "ttf", 0, ""},
      {nullptr, "ttf", 0, ""},
  };
  for (const auto& c : cases) {
    // Starting with text shows that every outcome overwrites the buffer, down to an empty string
    // on a miss.
    TextBuffer out("stale");
    EXPECT_EQ(ResolveResourceName(c.name, c.type, out, nullptr), c.code) << (c.name ? c.name : "(null)");
    EXPECT_STREQ(out.Get(), c.out) << (c.name ? c.name : "(null)");
  }
}

TEST(WinResources, ResolveFallsBackToFiles) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  TextBuffer folder;
  folder.SetFromWide(temp);
  // Non-ASCII bytes test the UTF-8 path handling; the process id keeps concurrent runs apart.
  const std::string file = std::string(folder.Get()) + "quilloran-r\xC3\xA9sum\xC3\xA9-" +
                           std::to_string(GetCurrentProcessId()) + ".ttf";
  FILE* f = OpenFileUtf8(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("font", f);
  std::fclose(f);

  TextBuffer out;
  EXPECT_EQ(ResolveResourceName(file.c_str(), "ttf", out, nullptr), 1);
  EXPECT_STREQ(out.Get(), file.c_str());
  // The temporary folder exists, but as a folder it must not count as a file match.
  EXPECT_EQ(ResolveResourceName(folder.Get(), "ttf", out, nullptr), 0); // a folder is no file
  EXPECT_EQ(ResolveResourceName((file + ".gone").c_str(), "ttf", out, nullptr), 0);
  EXPECT_STREQ(out.Get(), "");

  EXPECT_TRUE(DeleteFileW(WideText(file.c_str())));
}

TEST(WinResources, LoadResourceData) {
  int32_t size = -1;
  const char* svg = static_cast<const char*>(LoadResourceData("logo.svg", "svg", size, nullptr));
  ASSERT_NE(svg, nullptr);
  ASSERT_GT(size, 100);
  EXPECT_EQ(std::string(svg, 5), "<?xml");
  EXPECT_EQ(std::string(svg + size - 7, 7), "</svg>\n");

  const unsigned char* font =
      static_cast<const unsigned char*>(LoadResourceData("Roboto-Regular.ttf", "TTF", size, nullptr));
  ASSERT_NE(font, nullptr);
  // The exact size and two byte values identify this font resource, not just any non-null data.
  EXPECT_EQ(size, 64);
  EXPECT_EQ(font[1], 1);
  EXPECT_EQ(font[63], 59);

  const char* eight = static_cast<const char*>(LoadResourceData("eight", "bin", size, nullptr));
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(std::string(eight, 8), "12345678");

  // Smaller than 8 bytes counts as missing, as do unknown names and types.
  const struct {
    const char* name;
    const char* type;
  } missing[] = {{"tiny", "bin"}, {"nothing", "bin"}, {"logo.svg", "ttf"},
                 {"", "svg"},     {nullptr, "svg"},   {"logo.svg", nullptr}};
  for (const auto& m : missing) {
    // Reset to -1 each time so the check shows failure writes 0 rather than leaving the size
    // alone.
    size = -1;
    EXPECT_EQ(LoadResourceData(m.name, m.type, size, nullptr), nullptr) << (m.name ? m.name : "(null)");
    EXPECT_EQ(size, 0) << (m.name ? m.name : "(null)");
  }
}
