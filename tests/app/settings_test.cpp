#include "app/device_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/app_files.h"
#include "tests/app/app_test_support.h"

namespace ifx {
namespace {

DeviceSettings Parsed(const std::string& text, bool& ok) {
  DeviceSettings s;
  ok = ParseSettingsIni(text.data(), text.size(), s);
  return s;
}

DeviceSettings Unusual() {
  DeviceSettings s;
  s.audioInput = "Mikrofon (Gerät) \xE2\x99\xAA";
  s.audioOutput = "";
  s.midiInput = "Port = 1";
  s.midiOutput = "off";
  s.sampleRate = 96000;
  s.bufferSize = 1024;
  s.midiInChannel = 16;
  s.midiOutChannel = 3;
  s.in1 = 3;
  s.in2 = 4;
  s.out1 = 7;
  s.out2 = 8;
  return s;
}

TEST(Settings, FormatWritesEveryKeyInOrderAndReadsBack) {
  EXPECT_EQ(FormatSettingsIni(DeviceSettings{}),
            "[audio]\ndriver=0\nindev=Default Device\noutdev=Default Device\nin1=1\nin2=2\nout1=1\nout2=2\n"
            "buffer=512\nsr=44100\n[midi]\nindev=off\noutdev=off\ninchan=0\noutchan=0\n");
  bool ok = false;
  const DeviceSettings back = Parsed(FormatSettingsIni(Unusual()), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back, Unusual());
}

TEST(Settings, LenientWhereTheProfileReaderIs) {
  bool ok = false;
  // BOM, CRLF, comments, case, blanks, quotes, unknown keys and sections, duplicates.
  const DeviceSettings s = Parsed("\xEF\xBB\xBF; saved by hand\r\n[Audio]\r\n  SR = 48000 \r\n"
                                  "sr=22050\r\nindev=\"Line In\"\r\nfoo=bar\r\n[other]\r\nbuffer=x\r\n"
                                  "[midi]\r\n# note\r\noutdev=\r\n",
                                  ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.sampleRate, 48000);
  EXPECT_EQ(s.audioInput, "Line In");
  EXPECT_EQ(s.midiOutput, ""); // empty text stays empty
  // Missing keys take the file defaults, not the record's.
  EXPECT_EQ(s.audioOutput, "Built-in Output");
  EXPECT_EQ(s.midiInput, "no input");
  EXPECT_EQ(s.bufferSize, 512);
  EXPECT_EQ(s.in2, 2);
}

// What a text editor writes when the file is saved as "Unicode".
std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(Settings, ReadsUtf16FilesSavedByEditors) {
  bool ok = false;
  const DeviceSettings s = Parsed(Utf16Le(u"[audio]\r\nindev=Ger\u00E4t \U0001F3B5\r\nsr=48000\r\n"), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.audioInput, "Ger\xC3\xA4t \xF0\x9F\x8E\xB5");
  EXPECT_EQ(s.sampleRate, 48000);
  DeviceSettings untouched = Unusual();
  const std::string lone = Utf16Le(u"[audio]\nindev=\xD800x\n");
  EXPECT_FALSE(ParseSettingsIni(lone.data(), lone.size(), untouched));
  const std::string odd = Utf16Le(u"[audio]\n") + "x";
  EXPECT_FALSE(ParseSettingsIni(odd.data(), odd.size(), untouched));
  EXPECT_EQ(untouched, Unusual());
}

TEST(Settings, CorruptTextChangesNothing) {
  const std::string longName(101, 'a');
  const std::string cases[] = {
      "[audio]\nsr=abc\n",
      "[audio]\nsr=44100.5\n",
      "[audio]\nsr=99999999999\n",
      "[audio]\nsr=-44100\n",
      "[audio]\nbuffer=0\n",
      "[audio]\nbuffer=16384\n",
      "[audio]\ndriver=2\n",
      "[audio]\nin1=-1\n",
      "[audio]\nin1=0\n",
      "[midi]\ninchan=17\n",
      "[audio\nsr=48000\n",
      "[audio]\nthis is not a key\n",
      std::string("[audio]\nindev=a\0b\n", 17),
      "[audio]\nindev=\xFF\xFE\n",
      "[audio]\nindev=\xC0\xAF\n", // overlong '/'
      "[audio]\nindev=" + longName + "\n",
      std::string(kMaxSettingsFileBytes + 1, ';'),
  };
  for (const std::string& text : cases) {
    DeviceSettings s = Unusual();
    EXPECT_FALSE(ParseSettingsIni(text.data(), text.size(), s)) << text.substr(0, 40);
    EXPECT_EQ(s, Unusual()) << text.substr(0, 40);
  }
  DeviceSettings s = Unusual();
  EXPECT_FALSE(ParseSettingsIni(nullptr, 0, s));
  // 100 characters (not bytes) is still a name.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "\xC3\xA9";
  bool ok = false;
  EXPECT_EQ(Parsed("[audio]\nindev=" + hundred + "\n", ok).audioInput, hundred);
  EXPECT_TRUE(ok);
}

TEST(Settings, ComparisonsCoverTheirParts) {
  DeviceSettings a, b;
  b.midiOutChannel = 5;
  EXPECT_TRUE(AudioPartsMatch(a, b));
  EXPECT_FALSE(MidiPartsMatch(a, b));
  EXPECT_NE(a, b);
  b = a;
  b.out2 = 9;
  EXPECT_FALSE(AudioPartsMatch(a, b));
  EXPECT_TRUE(MidiPartsMatch(a, b));
  b = a;
  b.audioInput = std::string("Default Device\0x", 16); // same prefix, other length
  EXPECT_FALSE(AudioPartsMatch(a, b));
}

class SettingsFile : public ::testing::Test {
protected:
  void SetUp() override { folder = test::MakeTempFolder("settings"); }
  void TearDown() override { StandaloneRunner::Destroy(); }
  std::string ReadBack(StandaloneRunner* r) {
    std::string text;
    EXPECT_TRUE(ReadFileBytes(r->GetSettingsPath(), text, kMaxSettingsFileBytes));
    return text;
  }
  std::string folder;
};

TEST_F(SettingsFile, FirstStartCreatesFolderAndFileWithRecordDefaults) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->GetSettingsPath().find("Quilloran"), std::string::npos);
  EXPECT_EQ(ReadBack(r), FormatSettingsIni(DeviceSettings{}));
  EXPECT_EQ(r->GetSettings(), DeviceSettings{});
}

TEST_F(SettingsFile, SavedChoicesAreReadAtTheNextStart) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  r->GetSettings() = Unusual();
  ASSERT_TRUE(r->SaveSettings());
  r = test::MakeRunner(folder); // replaces the first runner
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSettings(), Unusual());
  EXPECT_EQ(StandaloneRunner::Get(), r);
}

TEST_F(SettingsFile, CorruptFileFallsBackToDefaultsAndIsRepaired) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  const std::string path = r->GetSettingsPath();
  ASSERT_TRUE(WriteFileReplacing(path, "[audio]\nindev=Line In\nsr=fast\n"));
  r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSettings(), DeviceSettings{}); // nothing of the bad file was taken
  EXPECT_EQ(ReadBack(r), FormatSettingsIni(DeviceSettings{}));
}

TEST_F(SettingsFile, DevicesOffKeepTheSavedMidiPorts) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  r->GetSettings().midiInput = "Keyboard A";
  ASSERT_TRUE(r->SaveSettings());
  r = test::MakeRunner(folder); // --no-io: no port lists, yet the choice is not lost
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSettings().midiInput, "Keyboard A");
}

TEST_F(SettingsFile, UnwritableFolderStillStartsOnDefaults) {
  StandaloneRunner* r = StandaloneRunner::Create();
  ASSERT_NE(r, nullptr);
  r->SetNoIO(true);
  // A plain file where the folder should be.
  ASSERT_TRUE(WriteFileReplacing(folder + "/Quilloran", "x"));
  r->SetSettingsFolder(folder);
  EXPECT_FALSE(r->LoadSettings());
  EXPECT_TRUE(r->Init());
  EXPECT_EQ(r->GetSettings(), DeviceSettings{});
  EXPECT_TRUE(r->GetPlugin()->IsActive());
}

} // namespace
} // namespace ifx
