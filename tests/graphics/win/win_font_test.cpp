// Windows fonts under Wine: the prefix sees the system's DejaVu and Roboto through fontconfig.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/win/igraphics_win.h"
#include "graphics/win/win_font.h"
#include "tests/graphics/graphics_test_support.h"
#include "tests/graphics/renderer/font_fixture.h"

using namespace ifx::igraphics;

namespace {

// Paths are given through Wine's Z: drive, which maps the host file system.
const char* const kDejaVu = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\";
const char* const kRoboto =
    "Z:\\usr\\share\\fonts\\truetype\\roboto\\unhinted\\RobotoTTF\\Roboto-Regular.ttf";

using qn_test::ReadFontFile;

// Copies a record's bytes into a vector so that whole files can be compared with EXPECT_EQ.
std::vector<unsigned char> Bytes(const FontDataRecord& r) {
  const auto* p = static_cast<const unsigned char*>(r.bytes.Data());
  return std::vector<unsigned char>(p, p + r.bytes.Size());
}

// Returns empty when the handle does not fill a whole LOGFONTW, so a bad handle fails the
// comparison.
std::wstring FaceName(void* font) {
  LOGFONTW lf{};
  if (GetObjectW(static_cast<HFONT>(font), sizeof(lf), &lf) != sizeof(lf)) return L"";
  return lf.lfFaceName;
}

// DejaVu Sans Mono under a family name no installed font has ("QejaVu Sans Mono").
std::vector<unsigned char> RenamedMono() {
  std::vector<unsigned char> v = ReadFontFile(std::string(kDejaVu) + "DejaVuSansMono.ttf");
  // Big-endian UTF-16 copies of "DejaVu" and one-byte copies of the full name both get their D
  // changed to Q. The wide match writes byte i + 1 because each unit's first byte is 0.
  const unsigned char wide[] = {0, 'D', 0, 'e', 0, 'j', 0, 'a', 0, 'V', 0, 'u'};
  for (size_t i = 0; i + sizeof(wide) <= v.size(); ++i) {
    if (std::memcmp(&v[i], wide, sizeof(wide)) == 0) v[i + 1] = 'Q';
    if (std::memcmp(&v[i], "DejaVu Sans Mono", 16) == 0) v[i] = 'Q';
  }
  return v;
}

// A three-face collection (Regular, Italic, Bold) of DejaVu Sans renamed to "QejaVu Sans", so
// that no installed font answers for it.
std::vector<unsigned char> RenamedCollection() {
  const char* files[3] = {"DejaVuSans.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-Bold.ttf"};
  // The header is the tag "ttcf", version 0x00010000, a face count of 3 and three 32-bit face
  // offsets, 24 bytes in all. put32 writes big-endian, the byte order TrueType data uses.
  std::vector<unsigned char> out(12 + 4 * 3, 0);
  std::memcpy(out.data(), "ttcf", 4);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
      out[at + k] = uint8_t(v >> (24 - 8 * k));
  };
  put32(4, 0x00010000);
  put32(8, 3);
  for (int i = 0; i < 3; ++i) {
    std::vector<unsigned char> face = ReadFontFile(std::string(kDejaVu) + files[i]);
    // A missing file gives an empty collection, which the test's assertion then rejects.
    if (face.empty()) return {};
    while (out.size() % 4)
      out.push_back(0);
    // Each face is appended whole at a 4-byte boundary and its offset is written into the header,
    // so the first face starts at 24.
    const size_t base = out.size();
    put32(12 + 4 * i, uint32_t(base));
    out.insert(out.end(), face.begin(), face.end());
    // Table offsets in a collection count from the start of the whole file. Each table record's
    // offset field (byte 8 of a 16-byte record, after the 12-byte offset table) is therefore moved
    // by base: a table at 256 in the first face becomes 280.
    const int tables = (face[4] << 8) | face[5];
    for (int t = 0; t < tables; ++t) {
      const size_t rec = base + 12 + 16 * t + 8;
      const uint32_t offset =
          (uint32_t(out[rec]) << 24) | (out[rec + 1] << 16) | (out[rec + 2] << 8) | out[rec + 3];
      put32(rec, uint32_t(offset + base));
    }
  }
  // Renaming happens after the offsets are fixed. It changes one byte per match and no lengths, so
  // every offset stays valid.
  const unsigned char wide[] = {0, 'D', 0, 'e', 0, 'j', 0, 'a', 0, 'V', 0, 'u'};
  for (size_t i = 0; i + sizeof(wide) <= out.size(); ++i) {
    if (std::memcmp(&out[i], wide, sizeof(wide)) == 0) out[i + 1] = 'Q';
    if (std::memcmp(&out[i], "DejaVu Sans", 11) == 0) out[i] = 'Q';
  }
  return out;
}

class WinFontTest : public ::testing::Test {
protected:
  // AcquireCaches and ReleaseCaches count users. Each test holds one user for its whole run, and a
  // test that takes or drops more must leave the count as it found it.
  void SetUp() override { WinFonts::AcquireCaches(); }
  // The last user leaves: both caches are emptied, memory fonts uninstalled.
  void TearDown() override { WinFonts::ReleaseCaches(); }
};

} // namespace

TEST_F(WinFontTest, SystemFontsReadTheirOwnFileBytes) {
  struct Case {
    int32_t style;
    const char* styleName;
    const char* file;
  } cases[] = {
      {0, "Regular", "DejaVuSans.ttf"}, // its own style name is "Book"
      {1, "Bold", "DejaVuSans-Bold.ttf"},
      {2, "Italic", "DejaVuSans-Oblique.ttf"},
      {7, "Regular", "DejaVuSans.ttf"},
  };
  // Style 0 is Regular, 1 is Bold and 2 is Italic, while 7 gives Regular and the regular file.
  // Each record holds the whole font file, face 0 and the family read from it.
  for (const Case& c : cases) {
    std::unique_ptr<PlatformFont> font(WinFonts::LoadSystemFont("sans", "DejaVu Sans", c.style));
    ASSERT_NE(font, nullptr) << c.style;
    EXPECT_TRUE(font->IsSystem());
    EXPECT_STREQ(static_cast<WinFont*>(font.get())->StyleName(), c.styleName);
    EXPECT_EQ(FaceName(font->GetFontHandle()), L"DejaVu Sans");
    std::unique_ptr<FontDataRecord> record(font->ReadFontBytes());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->faceIndex, 0) << c.style;
    EXPECT_TRUE(record->info.IsValid());
    EXPECT_STREQ(record->info.family.Get(), "DejaVu Sans");
    EXPECT_EQ(Bytes(*record), ReadFontFile(std::string(kDejaVu) + c.file)) << c.file;
  }
}

TEST_F(WinFontTest, MissingFamiliesAreRefusedEvenWhenWindowsWouldSubstitute) {
  struct Case {
    const char* family;
    bool mustExist;
    bool found;
  } cases[] = {
      {"DejaVu Sans", true, true},
      {"DejaVu Sans", false, true},
      {"No Such Family Quilloran", true, false},
      {"No Such Family Quilloran", false, false}, // GDI hands out DejaVu Sans for it
      {"dejavu sans", false, false},              // names compare exactly
      {"", false, false},
      {"A family name far longer than the thirty-one units a face name holds", false, false},
  };
  // No name passes that an installed font does not carry exactly, whatever mustExist says.
  // Substitution, a case change, an empty name and one too long for a LOGFONTW face name all give
  // null; a handle that is made gets deleted.
  for (const Case& c : cases) {
    HFONT font = CreateFontFamily(c.family, FW_NORMAL, false, false, DEFAULT_QUALITY, c.mustExist);
    EXPECT_EQ(font != nullptr, c.found) << c.family << " " << c.mustExist;
    if (font) DeleteObject(font);
  }
  EXPECT_EQ(WinFonts::LoadSystemFont("x", "No Such Family Quilloran", 0), nullptr);
}

TEST_F(WinFontTest, FontFromAFileIsInstalledForTheProcess) {
  const std::vector<unsigned char> file = ReadFontFile(kRoboto);
  ASSERT_FALSE(file.empty()) << "fonts-roboto-unhinted is missing";
  // A path installs the file for the process and registers the font under its given name. The
  // handle's face is the family inside the file, and a file font reports an empty style name.
  std::unique_ptr<PlatformFont> font(WinFonts::LoadNativeFont("Roboto-Regular", kRoboto, nullptr));
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(font->IsSystem());
  EXPECT_STREQ(static_cast<WinFont*>(font.get())->StyleName(), "");
  EXPECT_EQ(FaceName(font->GetFontHandle()), L"Roboto");
  EXPECT_NE(WinFonts::InstalledFontCache().Find("Roboto-Regular", 1.0), nullptr);
  std::unique_ptr<FontDataRecord> record(font->ReadFontBytes());
  EXPECT_EQ(record->faceIndex, 0);
  EXPECT_STREQ(record->info.family.Get(), "Roboto");
  EXPECT_EQ(Bytes(*record), file);
}

TEST_F(WinFontTest, FontFromTheProgramsResources) {
  // Here the second argument names a resource of the test program rather than a file. It resolves
  // to the face "DejaVu Sans Mono" and is registered under "mono" like a file font.
  std::unique_ptr<PlatformFont> font(WinFonts::LoadNativeFont("mono", "DejaVuMono", nullptr));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(FaceName(font->GetFontHandle()), L"DejaVu Sans Mono");
  EXPECT_NE(WinFonts::InstalledFontCache().Find("mono", 1.0), nullptr);
}

TEST_F(WinFontTest, FontFromMemoryStaysInstalledUntilTheLastUserLeaves) {
  const std::vector<unsigned char> data = RenamedMono();
  ASSERT_FALSE(data.empty());
  // Checking first that the renamed family is not installed means any later success comes from the
  // memory load.
  ASSERT_EQ(CreateFontFamily("QejaVu Sans Mono", FW_NORMAL, false, false, DEFAULT_QUALITY, true), nullptr);
  WinFonts::AcquireCaches(); // a second editor
  std::unique_ptr<PlatformFont> font(
      WinFonts::LoadNativeFontFromMemory("q", data.data(), int32_t(data.size())));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(FaceName(font->GetFontHandle()), L"QejaVu Sans Mono");
  std::unique_ptr<FontDataRecord> record(font->ReadFontBytes());
  EXPECT_EQ(Bytes(*record), data);
  EXPECT_STREQ(record->info.family.Get(), "QejaVu Sans Mono");
  // Dropping the PlatformFont does not uninstall the family; it stays while a cache user remains.
  font.reset();

  auto installed = [] {
    HFONT f = CreateFontFamily("QejaVu Sans Mono", FW_NORMAL, false, false, DEFAULT_QUALITY, true);
    if (f) DeleteObject(f);
    return f != nullptr;
  };
  EXPECT_TRUE(installed());
  WinFonts::ReleaseCaches();
  EXPECT_TRUE(installed()) << "one editor is still open";
  // After the first release the installed-font cache still holds the one memory font, and it
  // empties only when the count reaches zero.
  EXPECT_EQ(WinFonts::InstalledFontCache().Size(), 1);
  WinFonts::ReleaseCaches();
  // Removed with the last editor. (Wine's RemoveFontMemResourceEx is a stub, so GDI would
  // still find the family here; the empty cache is what shows the removal.)
  EXPECT_EQ(WinFonts::InstalledFontCache().Size(), 0);
  WinFonts::AcquireCaches(); // for TearDown
}

TEST_F(WinFontTest, EditorsInstallAFontOncePerProcessAndARefusedOneNotAtAll) {
  const std::vector<unsigned char> data = RenamedMono();
  ASSERT_FALSE(data.empty());
  const int32_t size = int32_t(data.size());
  qntest::Log log;
  qntest::FakeDelegate dlg(log);
  // A context without its window has no atlas: it refuses the font, which stays uninstalled.
  {
    IGraphicsWin closed(dlg, 200, 150);
    EXPECT_FALSE(closed.LoadFontFromMemory("q", data.data(), size));
  }
  EXPECT_EQ(WinFonts::InstalledFontCache().Size(), 0);

  // Open editors take it; opening more of them (a host reopening its view) installs nothing more.
  static HWND parent = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                       300, nullptr, nullptr, nullptr, nullptr);
  IGraphicsWin first(dlg, 200, 150);
  ASSERT_NE(first.OpenWindow(parent), nullptr);
  ASSERT_TRUE(first.LoadFontFromMemory("q", data.data(), size));
  // Five more editors load the same bytes under the same name and succeed, yet each cache still
  // holds one entry. The later loads reuse the first install and handle.
  for (int i = 0; i < 5; ++i) {
    IGraphicsWin again(dlg, 200, 150);
    ASSERT_NE(again.OpenWindow(parent), nullptr);
    EXPECT_TRUE(again.LoadFontFromMemory("q", data.data(), size));
    again.CloseWindow();
  }
  EXPECT_EQ(WinFonts::InstalledFontCache().Size(), 1);
  EXPECT_EQ(WinFonts::FontHandleCache().Size(), 1);
  first.CloseWindow();
}

TEST_F(WinFontTest, BadFontDataLoadsNothingAndCachesNothing) {
  const std::vector<unsigned char> good = ReadFontFile(std::string(kDejaVu) + "DejaVuSansMono.ttf");
  const std::vector<unsigned char> junk(4096, 0x5A);
  struct Case {
    const char* what;
    const void* data;
    int32_t size;
  } cases[] = {
      {"null", nullptr, 100},
      {"junk", junk.data(), int32_t(junk.size())},
      {"truncated", good.data(), 1000},
      {"negative size", good.data(), -1},
  };
  // Null data with a positive size, bytes that are no font, a font cut to 1000 bytes and a
  // negative size are each refused, as are a missing file and an unknown resource name. The empty
  // cache shows that no refused load left an install behind.
  for (const Case& c : cases)
    EXPECT_EQ(WinFonts::LoadNativeFontFromMemory("bad", c.data, c.size), nullptr) << c.what;
  EXPECT_EQ(WinFonts::LoadNativeFont("bad", "Z:\\no\\such\\font.ttf", nullptr), nullptr);
  EXPECT_EQ(WinFonts::LoadNativeFont("bad", "NoSuchResource", nullptr), nullptr);
  EXPECT_EQ(WinFonts::InstalledFontCache().Size(), 0);
}

TEST_F(WinFontTest, CachingAFontHandleKeepsTheFirstCopy) {
  std::unique_ptr<PlatformFont> sans(WinFonts::LoadSystemFont("ui", "DejaVu Sans", 1));
  std::unique_ptr<PlatformFont> mono(WinFonts::LoadNativeFont("mono", "DejaVuMono", nullptr));
  ASSERT_NE(sans, nullptr);
  ASSERT_NE(mono, nullptr);
  // The cache stores its own copy of the handle and keeps the first one cached under a name, so
  // caching mono under "ui" later changes nothing. The copy keeps the bold weight that style 1
  // gave, and an unknown name gives null.
  WinFonts::CacheNativeFont("ui", sans.get());
  HFONT first = WinFonts::FindCachedFontHandle("ui");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, sans->GetFontHandle()) << "the cache keeps its own copy";
  WinFonts::CacheNativeFont("ui", mono.get());
  EXPECT_EQ(WinFonts::FindCachedFontHandle("ui"), first);
  EXPECT_EQ(WinFonts::FontHandleCache().Size(), 1);
  sans.reset();
  EXPECT_EQ(FaceName(first), L"DejaVu Sans") << "outlives the font it was copied from";
  LOGFONTW lf{};
  GetObjectW(first, sizeof(lf), &lf);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(WinFonts::FindCachedFontHandle("other"), nullptr);
}

TEST(WinFontBase, BaseFontHasNoHandleAndNoFace) {
  // A bare PlatformFont has no handle, yet ReadFontBytes still returns a record, with face index
  // -1 and no bytes.
  struct Plain : PlatformFont {
    Plain() : PlatformFont(false) {}
  } plain;
  EXPECT_EQ(plain.GetFontHandle(), nullptr);
  std::unique_ptr<FontDataRecord> record(plain.ReadFontBytes());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->faceIndex, -1);
  EXPECT_EQ(record->bytes.Size(), 0);
}

TEST_F(WinFontTest, FontOfACollectionReadsTheWholeCollectionAndFindsItsFace) {
  const std::vector<unsigned char> ttc = RenamedCollection();
  ASSERT_FALSE(ttc.empty());
  // FindFaceForStyle reads the collection bytes directly and finds Bold at index 2, the order in
  // which the files were added.
  ASSERT_EQ(FindFaceForStyle(ttc.data(), int32_t(ttc.size()), "Bold"), 2);
  DWORD faces = 0;
  // Installing the bytes in memory lets GDI find the renamed family, which no system font carries,
  // so each handle below comes from this collection.
  HANDLE installed =
      AddFontMemResourceEx(const_cast<unsigned char*>(ttc.data()), DWORD(ttc.size()), nullptr, &faces);
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(faces, 3u);
  struct Case {
    int32_t weight;
    bool italic;
    const char* style;
    int32_t face;
  } cases[] = {{FW_BOLD, false, "Bold", 2}, {FW_NORMAL, true, "Italic", -1}, {FW_NORMAL, false, "", 0}};
  for (const Case& c : cases) {
    HFONT handle = CreateFontFamily("QejaVu Sans", c.weight, c.italic, false, DEFAULT_QUALITY, false);
    ASSERT_NE(handle, nullptr) << c.style;
    WinFont font(handle, c.style, true);
    std::unique_ptr<FontDataRecord> record(font.ReadFontBytes());
    EXPECT_EQ(Bytes(*record), ttc) << "the whole collection, not one face of it";
    EXPECT_EQ(record->faceIndex, c.face) << c.style;
    EXPECT_EQ(record->info.IsValid(), c.face >= 0) << c.style;
  }
  RemoveFontMemResourceEx(installed);
}
