/*
 * Tests the device settings text format and the runner's handling of the settings file on disk.
 * FormatSettingsIni and ParseSettingsIni are checked as a pair: what one writes the other reads
 * back, while hand-edited, UTF-16 or partly broken text is still read key by key. ParseSettingsIni
 * returns false if any line was unusable and can list the problems in an optional vector. The
 * SettingsFile fixture creates runners in a temporary folder and checks that a file the runner
 * could not fully read is either copied aside before being rewritten or left untouched. Creating a
 * runner replaces the previous one, which TearDown destroys.
 */
#include "app/device_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/app_files.h"
#include "tests/app/app_test_support.h"

namespace ifx {
namespace {

// Parses into a default-constructed record and reports success through ok; the record is returned
// even on failure, so tests can check which keys survived.
DeviceSettings Parsed(const std::string& text, bool& ok) {
  DeviceSettings s;
  ok = ParseSettingsIni(text.data(), text.size(), s);
  return s;
}

// Names that the format could mistake for its own syntax or for a default, plus non-default
// numbers, so a round trip shows each is written and read as it stands.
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
  // Pins both the key order and the record defaults, so adding or reordering a key means updating
  // this string.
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
  // Unknown keys and sections, including the unreadable buffer=x under [other], are not problems,
  // so ok stays true.
  ASSERT_TRUE(ok);
  // "SR" under "[Audio]" matches despite case and blanks; the later sr=22050 is a duplicate and is
  // ignored, so the first value wins.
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
  // Writes the little-endian byte order mark, then each UTF-16 code unit low byte first;
  // characters beyond the BMP are already surrogate pairs in a u"" literal, so they go out as two
  // units.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(Settings, ReadsUtf16FilesSavedByEditors) {
  bool ok = false;
  // The non-BMP character arrives as a surrogate pair that the reader must join into one four-byte
  // UTF-8 sequence.
  const DeviceSettings s = Parsed(Utf16Le(u"[audio]\r\nindev=Ger\u00E4t \U0001F3B5\r\nsr=48000\r\n"), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.audioInput, "Ger\xC3\xA4t \xF0\x9F\x8E\xB5");
  EXPECT_EQ(s.sampleRate, 48000);
  // An unpaired surrogate or a last odd byte costs only the line it is on.
  for (const std::string& text :
       {Utf16Le(u"[audio]\nindev=\xD800x\nsr=48000\n"), Utf16Le(u"[audio]\nsr=48000\nindev=x") + "y"}) {
    const DeviceSettings t = Parsed(text, ok);
    EXPECT_FALSE(ok);
    // Built-in Input is the reader's default for a missing or rejected indev, not the record's
    // Default Device.
    EXPECT_EQ(t.audioInput, "Built-in Input");
    EXPECT_EQ(t.sampleRate, 48000);
  }
}

// A user's file: every case below adds one unusable line to it, which must cost that key alone.
const char kUserFile[] = "[audio]\nbuffer=256\nsr=48000\n[midi]\nindev=Keyboard A\n[audio]\n";

TEST(Settings, AnUnusableValueCostsOnlyItsKey) {
  // One character over the 100-character name limit.
  const std::string longName(101, 'a');
  const struct {
    std::string line;
    const char* problem; // text the report names
    // The numeric field the bad line targets, which must keep its record default; null for names
    // and syntax errors.
    int32_t DeviceSettings::*number;
  } cases[] = {
      {"driver=1", "audio driver", &DeviceSettings::driver},
      {"in1=-1", "audio in1", &DeviceSettings::in1},
      {"in1=0", "audio in1", &DeviceSettings::in1},
      {"out2=2x", "audio out2", &DeviceSettings::out2},
      {"in2=99999999999", "audio in2", &DeviceSettings::in2},
      {"indev=" + longName, "audio indev", nullptr},
      {std::string("indev=a\0b", 9), "audio indev", nullptr},
      {"indev=\xFF\xFE", "audio indev", nullptr},
      {"indev=\xC0\xAF", "audio indev", nullptr}, // overlong '/'
      {"this is not a key", "line 7", nullptr},
      {"[midi", "line 7", nullptr}, // still names the section
  };
  for (const auto& c : cases) {
    const std::string text = kUserFile + c.line + "\n";
    DeviceSettings s;
    std::vector<std::string> problems;
    EXPECT_FALSE(ParseSettingsIni(text.data(), text.size(), s, &problems)) << c.line;
    ASSERT_EQ(problems.size(), 1u) << c.line;
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    // These values come from lines before the bad one and must survive it.
    EXPECT_EQ(s.bufferSize, 256) << c.line;
    EXPECT_EQ(s.sampleRate, 48000) << c.line;
    EXPECT_EQ(s.midiInput, "Keyboard A") << c.line;
    EXPECT_EQ(s.audioInput, "Built-in Input") << c.line;
    if (c.number) {
      EXPECT_EQ(s.*c.number, DeviceSettings{}.*c.number) << c.line;
    }
  }
  // Several at once, each on its own; a later duplicate is not read.
  std::vector<std::string> problems;
  DeviceSettings s;
  // sr=1 and buffer=0 are out of range and inchan=17 is above 16, giving three problems. The later
  // sr=48000 is a duplicate and is not read, so sampleRate falls back to 44100, while outchan=3 is
  // kept.
  const std::string first = "[audio]\nsr=1\nbuffer=0\nsr=48000\n[midi]\ninchan=17\noutchan=3\n";
  EXPECT_FALSE(ParseSettingsIni(first.data(), first.size(), s, &problems));
  EXPECT_EQ(problems.size(), 3u);
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_EQ(s.bufferSize, 512);
  EXPECT_EQ(s.midiInChannel, 0);
  EXPECT_EQ(s.midiOutChannel, 3);

  // Not a settings file at all: every key takes its default.
  const std::string huge(kMaxSettingsFileBytes + 1, ';');
  // Starting from Unusual shows that a rejected file resets every field, not only the keys it
  // holds.
  s = Unusual();
  EXPECT_FALSE(ParseSettingsIni(huge.data(), huge.size(), s));
  EXPECT_EQ(s.audioOutput, "Built-in Output");
  EXPECT_EQ(s.sampleRate, 44100);
  // 100 characters (not bytes) is still a name.
  std::string hundred;
  // Each step appends a two-byte UTF-8 sequence, so the name is 100 characters in 200 bytes.
  for (int i = 0; i < 100; ++i)
    hundred += "\xC3\xA9";
  bool ok = false;
  EXPECT_EQ(Parsed("[audio]\nindev=" + hundred + "\n", ok).audioInput, hundred);
  EXPECT_TRUE(ok);
}

TEST(Settings, WhatFormatWritesIsReadBackAsItWas) {
  std::string hundredAndOne;
  for (int i = 0; i < 101; ++i)
    hundredAndOne += "\xC3\xA9";
  // The first 200 bytes are the first 100 characters, which is where the reader cuts a
  // 101-character name.
  const std::string hundred = hundredAndOne.substr(0, 200);
  const struct {
    std::string name, back;
  } cases[] = {
      {hundredAndOne, hundred}, // cut to what the reader takes
      {std::string(101, 'x'), std::string(100, 'x')},
      {" padded\t", " padded\t"},   // blanks the reader would trim
      {"\"quoted\"", "\"quoted\""}, // quotes the reader would take off
      {"\"", "\""},
      {"two\r\nlines", "two  lines"},
      {"Ger\xE4t", "Ger\xEF\xBF\xBDt"}, // a code-page byte is not UTF-8
      {"a = b ; c", "a = b ; c"},
  };
  // Each name goes into both an audio and a MIDI field. Reading must succeed, and formatting what
  // was read must give the same text, so a load followed by a save does not change the file.
  for (const auto& c : cases) {
    DeviceSettings s;
    s.audioOutput = c.name;
    s.midiInput = c.name;
    DeviceSettings back;
    const std::string text = FormatSettingsIni(s);
    EXPECT_TRUE(ParseSettingsIni(text.data(), text.size(), back)) << text;
    EXPECT_EQ(back.audioOutput, c.back);
    EXPECT_EQ(back.midiInput, c.back);
    EXPECT_EQ(FormatSettingsIni(back), text);
  }
  // A cut name still finds its device; a shorter saved name is no prefix.
  EXPECT_TRUE(SavedNameMatches(std::string(100, 'x'), std::string(130, 'x')));
  // Only a name at the full 100-character cut is taken as a prefix. Here 99 characters do not
  // match a 130-character name, and below, a name that differs in its 100th character does not
  // match either.
  EXPECT_FALSE(SavedNameMatches(std::string(99, 'x'), std::string(130, 'x')));
  EXPECT_FALSE(SavedNameMatches(std::string(100, 'x'), std::string(99, 'x') + "y" + std::string(20, 'x')));
}

TEST(Settings, ComparisonsCoverTheirParts) {
  DeviceSettings a, b;
  b.midiOutChannel = 5;
  // The MIDI output channel belongs only to the MIDI part and out2 only to the audio part, while
  // operator== covers both.
  EXPECT_TRUE(AudioPartsMatch(a, b));
  EXPECT_FALSE(MidiPartsMatch(a, b));
  EXPECT_NE(a, b);
  b = a;
  b.out2 = 9;
  EXPECT_FALSE(AudioPartsMatch(a, b));
  EXPECT_TRUE(MidiPartsMatch(a, b));
  b = a;
  // The embedded NUL keeps the same C-string prefix but changes the std::string length, so the
  // comparison must use the full length.
  b.audioInput = std::string("Default Device\0x", 16); // same prefix, other length
  EXPECT_FALSE(AudioPartsMatch(a, b));
}

class SettingsFile : public ::testing::Test {
protected:
  void SetUp() override { folder = test::MakeTempFolder("settings"); }
  void TearDown() override { StandaloneRunner::Destroy(); }
  // Fails the test if the runner's settings file cannot be read within kMaxSettingsFileBytes.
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
  // A first start writes exactly the formatted record defaults, not the reader's defaults for
  // missing keys.
  EXPECT_EQ(ReadBack(r), FormatSettingsIni(DeviceSettings{}));
  EXPECT_EQ(r->GetSettings(), DeviceSettings{});
}

TEST_F(SettingsFile, SavedChoicesAreReadAtTheNextStart) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  // GetSettings returns a reference, so this assignment is what SaveSettings writes.
  r->GetSettings() = Unusual();
  ASSERT_TRUE(r->SaveSettings());
  r = test::MakeRunner(folder); // replaces the first runner
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSettings(), Unusual());
  EXPECT_EQ(StandaloneRunner::Get(), r);
}

TEST_F(SettingsFile, AnUnusableLineIsSetAsideNotWiped) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  const std::string path = r->GetSettingsPath();
  // kUserFile plus an indev line one character over the name limit.
  const std::string user = std::string(kUserFile) + "indev=" + std::string(101, 'm') + "\n";
  ASSERT_TRUE(WriteFileReplacing(path, user));
  std::vector<std::string> told;
  // Built by hand instead of through MakeRunner so that the alert function is in place before Init
  // reads the file.
  r = StandaloneRunner::Create();
  ASSERT_NE(r, nullptr);
  r->SetNoIO(true);
  r->SetSettingsFolder(folder);
  r->SetAlertFunc([&](const char* text, const char*) { told.push_back(text); });
  ASSERT_TRUE(r->Init());
  EXPECT_EQ(r->GetSettings().bufferSize, 256);
  EXPECT_EQ(r->GetSettings().sampleRate, 48000);
  EXPECT_EQ(r->GetSettings().midiInput, "Keyboard A");
  EXPECT_EQ(r->GetSettings().audioInput, "Built-in Input");
  // The file as it was stays beside the repaired one, and the user is told where.
  std::string kept;
  // The original bytes are kept in settings.ini.bad, and the settings file is rewritten from the
  // values that could be read.
  ASSERT_TRUE(ReadFileBytes(path + ".bad", kept, kMaxSettingsFileBytes));
  EXPECT_EQ(kept, user);
  EXPECT_EQ(ReadBack(r), FormatSettingsIni(r->GetSettings()));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("settings.ini.bad"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("audio indev"), std::string::npos) << told[0];
  // A clean file is read without a word.
  told.clear();
  // This Init reads the file the previous one rewrote, so there is nothing to report.
  r = StandaloneRunner::Create();
  r->SetNoIO(true);
  r->SetSettingsFolder(folder);
  r->SetAlertFunc([&](const char* text, const char*) { told.push_back(text); });
  ASSERT_TRUE(r->Init());
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(r->GetSettings().sampleRate, 48000);
}

TEST_F(SettingsFile, AReadOnlyFileIsNotOverwritten) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  const std::string path = r->GetSettingsPath();
  const std::string user = "[audio]\nsr=48000\nbogus line\n";
  ASSERT_TRUE(WriteFileReplacing(path, user));
  ASSERT_TRUE(test::SetReadOnly(path, true));
  r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  // The good key is still read from the read-only file, and the failed save leaves the user's
  // text, bad line included, as it was.
  EXPECT_EQ(r->GetSettings().sampleRate, 48000);
  r->GetSettings().bufferSize = 1024;
  EXPECT_FALSE(r->SaveSettings());
  EXPECT_EQ(ReadBack(r), user);
  ASSERT_TRUE(test::SetReadOnly(path, false));
  EXPECT_TRUE(r->SaveSettings());
  EXPECT_EQ(ReadBack(r), FormatSettingsIni(r->GetSettings()));
}

TEST_F(SettingsFile, AFileThatCannotBeReadIsNeverWrittenOver) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  const std::string path = r->GetSettingsPath();
  // The text is longer than kMaxKeptSettingsBytes, so not even sr=48000 is taken and the runner
  // starts on record defaults. SaveSettings then declines to write.
  const std::string user = "[audio]\nsr=48000\n" + std::string(StandaloneRunner::kMaxKeptSettingsBytes, ';');
  ASSERT_TRUE(WriteFileReplacing(path, user));
  r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSettings(), DeviceSettings{});
  EXPECT_FALSE(r->SaveSettings());
  std::string kept;
  // The read limit is above the file's size, so a longer file would show up in the comparison.
  ASSERT_TRUE(ReadFileBytes(path, kept, 2 * user.size()));
  EXPECT_TRUE(kept == user);
}

TEST_F(SettingsFile, AFileReadInPartWithNoRoomForItsCopyIsNeverWrittenOver) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  const std::string path = r->GetSettingsPath();
  // sr=1 is out of range, so the file is read only in part and would need a .bad copy before it
  // could be rewritten.
  const std::string user = "[audio]\nsr=1\nbuffer=256\n";
  ASSERT_TRUE(WriteFileReplacing(path, user));
  ASSERT_TRUE(EnsureFolder(path + ".bad")); // a folder where the copy would go: it cannot be written
  r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  // buffer=256 is still read, but with no copy possible the save fails and the file keeps its
  // text.
  EXPECT_EQ(r->GetSettings().bufferSize, 256);
  EXPECT_FALSE(r->SaveSettings());
  std::string kept;
  ASSERT_TRUE(ReadFileBytes(path, kept, 4096));
  EXPECT_EQ(kept, user);
}

TEST_F(SettingsFile, DevicesOffKeepTheSavedMidiPorts) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  r->GetSettings().midiInput = "Keyboard A";
  ASSERT_TRUE(r->SaveSettings());
  r = test::MakeRunner(folder); // --no-io: no port lists, yet the choice is not lost
  ASSERT_NE(r, nullptr);
  // The saved port name is kept as written even though no port list exists to match it against.
  EXPECT_EQ(r->GetSettings().midiInput, "Keyboard A");
}

TEST_F(SettingsFile, UnwritableFolderStillStartsOnDefaults) {
  StandaloneRunner* r = StandaloneRunner::Create();
  ASSERT_NE(r, nullptr);
  r->SetNoIO(true);
  // A plain file where the folder should be.
  ASSERT_TRUE(WriteFileReplacing(folder + "/Quilloran", "x"));
  r->SetSettingsFolder(folder);
  // The settings folder cannot be made over the plain file, so loading fails, yet Init still
  // succeeds on record defaults with an active plug-in.
  EXPECT_FALSE(r->LoadSettings());
  EXPECT_TRUE(r->Init());
  EXPECT_EQ(r->GetSettings(), DeviceSettings{});
  EXPECT_TRUE(r->GetPlugin()->IsActive());
}

} // namespace
} // namespace ifx
