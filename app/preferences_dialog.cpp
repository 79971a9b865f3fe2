// The Preferences dialog: edits the runner's current DeviceSettings live; Cancel restores the
// copy taken when the dialog opened.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_win.h"
#include "app/standalone_runner.h"
#include "app/win_text.h"
#include "resources/resource.h"

namespace ifx {

namespace {

// Each size is also stored as its entry's item data, so a selection reads the number directly.
const int kBufferSizes[] = {32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192};

void ComboReset(HWND dlg, int id) {
  SendDlgItemMessageW(dlg, id, CB_RESETCONTENT, 0, 0);
}

int ComboAdd(HWND dlg, int id, const std::string& text, LPARAM data = 0) {
  const LRESULT i =
      SendDlgItemMessageW(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(text).c_str()));
  // Item data goes at the index the combo reports, so it stays with its text. On a negative
  // (error) index, no data is set.
  if (i >= 0) SendDlgItemMessageW(dlg, id, CB_SETITEMDATA, static_cast<WPARAM>(i), data);
  return static_cast<int>(i);
}

void ComboSelect(HWND dlg, int id, int index) {
  SendDlgItemMessageW(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ComboSelection(HWND dlg, int id) {
  return static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0));
}

std::string ComboText(HWND dlg, int id, int index) {
  // The length is asked for first, so the buffer holds one extra character for the terminator
  // CB_GETLBTEXT writes, which is then trimmed off. An index the combo rejects gives an empty
  // string.
  const LRESULT n = SendDlgItemMessageW(dlg, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return std::string();
  std::wstring w(static_cast<size_t>(n) + 1, L'\0');
  SendDlgItemMessageW(dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&w[0]));
  w.resize(static_cast<size_t>(n));
  return WideToUtf8(w);
}

// Selects the entry whose text is `text`; none when no entry has it.
void ComboSelectText(HWND dlg, int id, const std::string& text) {
  const int n = static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i)
    if (ComboText(dlg, id, i) == text) {
      ComboSelect(dlg, id, i);
      return;
    }
  ComboSelect(dlg, id, -1);
}

std::string Number(int v) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%i", v);
  return buf;
}

// Both lists of each pair hold channels 1..n of the device named in the settings. Stored channels
// are 1-based, so with in1 = 1 and in2 = 2, indices 0 and 1 are selected.
void FillChannelLists(HWND dlg, StandaloneRunner& r) {
  DeviceSettings& s = r.GetSettings();
  const struct {
    bool input;
    int first, second;
    int ch1, ch2;
  } pairs[] = {{true, IDC_IN_1, IDC_IN_2, s.in1, s.in2}, {false, IDC_OUT_1, IDC_OUT_2, s.out1, s.out2}};
  for (const auto& p : pairs) {
    ComboReset(dlg, p.first);
    ComboReset(dlg, p.second);
    // The channel count is asked for by the device name currently stored, so the names must be set
    // before this runs.
    const unsigned int n = r.GetDeviceChannels(p.input, p.input ? s.audioInput : s.audioOutput);
    for (unsigned int c = 1; c <= n; ++c) {
      ComboAdd(dlg, p.first, Number(static_cast<int>(c)));
      ComboAdd(dlg, p.second, Number(static_cast<int>(c)));
    }
    ComboSelect(dlg, p.first, p.ch1 - 1);
    ComboSelect(dlg, p.second, p.ch2 - 1);
  }
}

void FillRateList(HWND dlg, StandaloneRunner& r) {
  ComboReset(dlg, IDC_SAMPLE_RATE);
  for (unsigned int rate : r.GetSupportedRates())
    ComboAdd(dlg, IDC_SAMPLE_RATE, Number(static_cast<int>(rate)), rate);
  // The current rate is selected by its text, so a stored rate that is not in the runner's list
  // leaves nothing selected.
  ComboSelectText(dlg, IDC_SAMPLE_RATE, Number(r.GetSettings().sampleRate));
}

void FillBufferList(HWND dlg, StandaloneRunner& r) {
  ComboReset(dlg, IDC_BUFFER_SIZE);
  for (int size : kBufferSizes)
    ComboAdd(dlg, IDC_BUFFER_SIZE, Number(size), size);
  ComboSelectText(dlg, IDC_BUFFER_SIZE, Number(r.GetSettings().bufferSize));
}

// Devices are filled first because the channel lists read the chosen device names from the
// settings.
void FillDeviceLists(HWND dlg, StandaloneRunner& r) {
  ComboReset(dlg, IDC_AUDIO_IN_DEV);
  ComboReset(dlg, IDC_AUDIO_OUT_DEV);
  for (const AudioDeviceEntry& d : r.GetAudioInputs())
    ComboAdd(dlg, IDC_AUDIO_IN_DEV, d.name, d.id);
  for (const AudioDeviceEntry& d : r.GetAudioOutputs())
    ComboAdd(dlg, IDC_AUDIO_OUT_DEV, d.name, d.id);
  ComboSelectText(dlg, IDC_AUDIO_IN_DEV, r.GetSettings().audioInput);
  ComboSelectText(dlg, IDC_AUDIO_OUT_DEV, r.GetSettings().audioOutput);
  FillChannelLists(dlg, r);
  FillBufferList(dlg, r);
  FillRateList(dlg, r);
}

// Each port list starts with "off". Channel index 0 is "all" and indices 1 to 16 are the MIDI
// channels, so the stored channel value is the combo index itself.
void FillMidiLists(HWND dlg, StandaloneRunner& r) {
  DeviceSettings& s = r.GetSettings();
  const struct {
    int id, chanId;
    const std::vector<std::string>* ports;
    std::string* name;
    int channel;
  } lists[] = {{IDC_MIDI_IN_DEV, IDC_MIDI_IN_CHAN, &r.GetMidiInputs(), &s.midiInput, s.midiInChannel},
               {IDC_MIDI_OUT_DEV, IDC_MIDI_OUT_CHAN, &r.GetMidiOutputs(), &s.midiOutput, s.midiOutChannel}};
  for (const auto& l : lists) {
    ComboReset(dlg, l.id);
    ComboAdd(dlg, l.id, "off");
    bool found = *l.name == "off";
    for (const std::string& port : *l.ports) {
      ComboAdd(dlg, l.id, port);
      found = found || port == *l.name;
    }
    // A stored port that is neither "off" nor currently listed becomes "off" and is saved at once.
    if (!found) {
      *l.name = "off";
      r.SaveSettings();
    }
    ComboSelectText(dlg, l.id, *l.name);
    ComboReset(dlg, l.chanId);
    ComboAdd(dlg, l.chanId, "all");
    for (int c = 1; c <= 16; ++c)
      ComboAdd(dlg, l.chanId, Number(c));
    ComboSelect(dlg, l.chanId, l.channel);
  }
}

void RestartAudio(StandaloneRunner& r) {
  r.StartAudio();
}

// Writes the combo's new selection into the live settings. Only driver and device changes refill
// the lists that depend on them.
void OnSelection(HWND dlg, StandaloneRunner& r, int id) {
  DeviceSettings& s = r.GetSettings();
  const int sel = ComboSelection(dlg, id);
  switch (id) {
  case IDC_DRIVER:
    if (sel < 0) return;
    s.driver = sel;
    // The audio object is rebuilt and the devices are probed again before the defaults are looked
    // up, since the device ids come from that probe.
    r.CreateAudio();
    r.ProbeAudioDevices();
    // The system's defaults, not the first listed (which may record the program's own output).
    for (bool input : {true, false}) {
      unsigned int id = 0;
      if (r.FindDefaultAudioDevice(input, id))
        (input ? s.audioInput : s.audioOutput) = r.GetAudioDeviceName(id);
    }
    // After a driver change, output channels reset to 1 and 2, while input channels keep their
    // values.
    s.out1 = 1;
    s.out2 = 2;
    FillDeviceLists(dlg, r);
    break;
  case IDC_AUDIO_IN_DEV:
  case IDC_AUDIO_OUT_DEV:
    if (sel < 0) return;
    if (id == IDC_AUDIO_IN_DEV) {
      s.audioInput = ComboText(dlg, id, sel);
      // A newly chosen device restarts its channel pair at 1 and 2.
      s.in1 = 1;
      s.in2 = 2;
    } else {
      s.audioOutput = ComboText(dlg, id, sel);
      s.out1 = 1;
      s.out2 = 2;
    }
    FillChannelLists(dlg, r);
    FillRateList(dlg, r);
    break;
  case IDC_BUFFER_SIZE:
    if (sel >= 0)
      s.bufferSize =
          static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    break;
  case IDC_SAMPLE_RATE:
    if (sel >= 0)
      s.sampleRate =
          static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    break;
  case IDC_IN_1:
  case IDC_OUT_1:
    if (sel < 0) return;
    (id == IDC_IN_1 ? s.in1 : s.out1) = sel + 1;
    (id == IDC_IN_1 ? s.in2 : s.out2) = sel + 2;
    ComboSelect(dlg, id == IDC_IN_1 ? IDC_IN_2 : IDC_OUT_2, sel + 1);
    break;
  case IDC_MIDI_IN_DEV:
  case IDC_MIDI_OUT_DEV: {
    if (sel < 0) return;
    const bool in = id == IDC_MIDI_IN_DEV;
    (in ? s.midiInput : s.midiOutput) = ComboText(dlg, id, sel);
    // The port is opened at once. Afterwards the list is reselected from the stored name, so it
    // shows what the settings hold after the call.
    r.SelectMidiPort(in ? StandaloneRunner::kMidiIn : StandaloneRunner::kMidiOut,
                     in ? s.midiInput : s.midiOutput);
    ComboSelectText(dlg, id, in ? s.midiInput : s.midiOutput);
    break;
  }
  case IDC_MIDI_IN_CHAN:
    if (sel >= 0) s.midiInChannel = sel;
    break;
  case IDC_MIDI_OUT_CHAN:
    if (sel >= 0) s.midiOutChannel = sel;
    break;
  default: break;
  }
}

} // namespace

INT_PTR CALLBACK PreferencesDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  // Any exception is caught here, so none reaches the system's dialog dispatch.
  try {
    StandaloneRunner* runner = StandaloneRunner::Get();
    switch (msg) {
    case WM_INITDIALOG: {
      if (!runner) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      ComboReset(dlg, IDC_DRIVER);
      ComboAdd(dlg, IDC_DRIVER, "DirectSound");
      // Only one driver is listed, so the stored driver value is used directly as the index.
      ComboSelect(dlg, IDC_DRIVER, runner->GetSettings().driver);
      FillDeviceLists(dlg, *runner);
      FillMidiLists(dlg, *runner);
      // The backup is taken after filling the lists. FillMidiLists may already have replaced a
      // missing port with "off", and Cancel then keeps "off".
      runner->GetBackupSettings() = runner->GetSettings();
      return TRUE;
    }
    case WM_COMMAND: {
      if (!runner) return FALSE;
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      switch (id) {
      case IDOK:
        // Audio restarts only when the settings differ from those the running stream started with.
        // Returning IDOK lets the main dialog save the settings.
        if (runner->GetSettings() != runner->GetStartedSettings()) RestartAudio(*runner);
        EndDialog(dlg, IDOK);
        return TRUE;
      case IDC_APPLY: {
        // A choice that does not open is replaced by one that does: show what runs.
        const DeviceSettings asked = runner->GetSettings();
        RestartAudio(*runner);
        if (runner->GetSettings() != asked) FillDeviceLists(dlg, *runner);
        return TRUE;
      }
      case IDCANCEL: {
        // The dialog closes first. Any change from the backup then rebuilds, probes and restarts
        // the audio, while MIDI ports reopen only if a MIDI part changed.
        EndDialog(dlg, IDCANCEL);
        DeviceSettings& s = runner->GetSettings();
        const DeviceSettings& backup = runner->GetBackupSettings();
        if (!AudioPartsMatch(s, backup) || !MidiPartsMatch(s, backup)) {
          const bool midiChanged = !MidiPartsMatch(s, backup);
          s = backup;
          if (midiChanged) {
            runner->SelectMidiPort(StandaloneRunner::kMidiIn, s.midiInput);
            runner->SelectMidiPort(StandaloneRunner::kMidiOut, s.midiOutput);
          }
          runner->CreateAudio();
          runner->ProbeAudioDevices();
          RestartAudio(*runner);
        }
        return TRUE;
      }
      // This command is accepted and ignored.
      case IDC_AUDIO_CONFIG: return TRUE;
      case IDC_IN_2:
      case IDC_OUT_2:
        // The second channel follows the first; a choice here is put back.
        ComboSelect(dlg, id, (id == IDC_IN_2 ? runner->GetSettings().in2 : runner->GetSettings().out2) - 1);
        return TRUE;
      default:
        if (code == CBN_SELCHANGE) {
          OnSelection(dlg, *runner, id);
          return TRUE;
        }
        return FALSE;
      }
    }
    // Closing the window goes through the Cancel path, so the backup is restored.
    case WM_CLOSE: SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0); return TRUE;
    default: return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

} // namespace ifx
