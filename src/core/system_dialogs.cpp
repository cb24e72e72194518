#include "core/system_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/engine.h"
#include "platform/encoding.h"
#include "sound/sound_player.h"

namespace tvl {

namespace {

using Kind = DialogControl::Kind;

DialogControl Control(Kind kind, int id, std::string text, int row) {
  DialogControl c;
  c.kind = kind;
  c.id = id;
  c.text = std::move(text);
  c.row = row;
  return c;
}

DialogControl Slider(int id, int lo, int hi, int value, bool vertical, int row) {
  DialogControl c = Control(Kind::Slider, id, "", row);
  c.min = lo;
  c.max = hi;
  c.value = value;
  c.vertical = vertical;
  return c;
}

DialogControl* FindControl(DialogSpec& spec, int id) {
  for (DialogControl& c : spec.controls)
    if (c.id == id) return &c;
  return nullptr;
}

int ControlValue(DialogSpec& spec, int id) {
  const DialogControl* c = FindControl(spec, id);
  return c ? c->value : 0;
}

// Points to pixels at the dialog resolution, rounded to the nearest pixel.
int Points(int32_t pt) { return static_cast<int>(std::lround(static_cast<double>(pt) * kDialogDpi / 72.0)); }

// The window's timer keeps running under a modal dialog.
DialogHandlers WithTimer(Engine& e, DialogHandlers h) {
  h.on_timer = [&e] {
    if (e.timer_hook) e.timer_hook(e);
  };
  return h;
}

// At most max bytes of a code-page text, cut before a double-byte character
// that would not fit whole.
std::string CutBytes(const Engine& e, const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t i = 0;
  while (i < max) {
    const size_t n = IsLeadByte(static_cast<uint8_t>(s[i]), e.code_page) ? 2 : 1;
    if (i + n > max) break;
    i += n;
  }
  return s.substr(0, i);
}

int32_t DecimalValue(const std::string& s) {
  // Digits with an optional leading minus (the dialog checked them); a value
  // beyond 32 bits saturates instead of wrapping.
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The volume sliders' values into the sound record. Live (while a slider
// moves) the music follows only when no voice holds the music player.
void ApplyVolumes(Engine& e, DialogSpec& spec, bool live) {
  SoundState& s = e.sound_state;
  const int voice = std::clamp(ControlValue(spec, 1006), 0, 100);
  const int effect = std::clamp(ControlValue(spec, 1007), 0, 100);
  const int music = std::clamp(ControlValue(spec, 1008), 0, 100);
  s.voice_attenuation = voice;
  s.effect_attenuation = effect;
  SetChannelAttenuation(e, 198, music);
  SetChannelAttenuation(e, 199, music);
  for (int ch = 0; ch <= 197; ++ch) SetChannelAttenuation(e, ch, ch == 0 ? voice : effect);
  if (!live || !s.voice_on_music) {
    SetMusicAttenuation(e, music);
    s.base_music_attenuation = music;
  }
}

}  // namespace

bool HasHalfWidth(const Engine& e, const std::string& text) {
  for (size_t i = 0; i < text.size(); i += 2)
    if (!IsLeadByte(static_cast<uint8_t>(text[i]), e.code_page)) return true;
  return false;
}

std::string CheckInputText(const Engine& e, const InputRequest& req, const std::string& text) {
  if (req.max_length < 0) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-')) return "请输入数值。";
    }
    return "";
  }
  if (text.empty()) return "请输入字符串。";
  if (text.size() > static_cast<size_t>(req.max_length)) return "字符串过长。";
  if (req.full_width && HasHalfWidth(e, text)) return "请全部使用全角文字输入。";
  return "";
}

std::string RunInputDialog(Engine& e, const InputRequest& req) {
  const bool numeric = req.max_length < 0;
  DialogSpec spec;
  spec.title = numeric ? "数值输入" : "文字列入力";
  DialogControl prompt = Control(Kind::Label, 1002, CpText(e, req.prompt), 1);
  DialogControl edit = Control(Kind::Edit, 1001, CpText(e, req.default_text), 2);
  edit.max_bytes = 255;
  DialogControl button = Control(Kind::Button, 1000, "決定", 2);
  if (req.geometry) {
    spec.width = Points(req.w);
    spec.height = Points(req.h);
    edit.width = Points(req.ew);
    edit.height = Points(req.eh);
    // The button stands right of the field at the field's height.
    button.height = edit.height;
  }
  spec.controls = {prompt, edit, button};
  spec.focus_id = 1001;
  std::string result = req.default_text;
  DialogHandlers h;
  h.on_button = [&](DialogSpec& s, int id) {
    if (id == kDialogEscape) {
      // Escape gives the default; without one it does nothing.
      if (req.default_text.empty()) return false;
      result = req.default_text;
      return true;
    }
    if (id != 1000) return false;
    const DialogControl* field = FindControl(s, 1001);
    const std::string text = CutBytes(e, FromUtf8(field ? field->text : "", e.code_page), 255);
    const std::string message = CheckInputText(e, req, text);
    if (!message.empty()) {
      e.host->MessageBox(numeric ? "数值输入" : "字符串输入", message, MsgKind::Ok, MsgIcon::Error);
      return false;
    }
    result = text;
    return true;
  };
  e.host->RunDialog(spec, WithTimer(e, std::move(h)));
  return result;
}

int32_t InputNumber(Engine& e, const InputRequest& req) { return DecimalValue(RunInputDialog(e, req)); }

void RunVolumeDialog(Engine& e) {
  SoundState& s = e.sound_state;
  DialogSpec spec;
  spec.title = "　　音量设置　　";
  spec.controls = {
      Control(Kind::Label, 0, "语　音", 1),
      Control(Kind::Label, 0, "音　效", 1),
      Control(Kind::Label, 0, "BGM", 1),
      Slider(1006, 0, 100, s.voice_attenuation, true, 2),
      Slider(1007, 0, 100, s.effect_attenuation, true, 2),
      Slider(1008, 0, 100, s.base_music_attenuation, true, 2),
  };
  if (s.no_music_slider) {
    // delbgmvol: a narrower box whose music slider cannot be moved.
    spec.width = 140;
    FindControl(spec, 1008)->enabled = false;
  }
  DialogHandlers h;
  h.on_change = [&e](DialogSpec& sp, int) { ApplyVolumes(e, sp, true); };
  h.on_button = [&e](DialogSpec& sp, int id) {
    if (id != kDialogEscape) return false;
    ApplyVolumes(e, sp, false);
    return true;
  };
  e.host->RunDialog(spec, WithTimer(e, std::move(h)));
}

namespace {

// The text-speed and auto-speed dialogs: one horizontal slider between
// "速い" and "遅い". The value is clamped into the range first.
void RunSpeedDialog(Engine& e, const char* title, const char* label, int32_t lo, int32_t hi, int32_t* value,
                    const std::function<void(int32_t)>& done) {
  if (*value < lo) *value = lo;
  else if (*value > hi) *value = hi;
  DialogSpec spec;
  spec.title = title;
  spec.controls = {
      Control(Kind::Label, 0, label, 1),
      Control(Kind::Label, 0, "速い", 2),
      Slider(1006, lo, hi, *value, false, 2),
      Control(Kind::Label, 0, "遅い", 2),
  };
  DialogHandlers h;
  h.on_button = [&](DialogSpec& sp, int id) {
    if (id != kDialogEscape) return false;
    done(std::clamp(ControlValue(sp, 1006), std::min(lo, hi), std::max(lo, hi)));
    return true;
  };
  e.host->RunDialog(spec, WithTimer(e, std::move(h)));
}

}  // namespace

void RunTextSpeedDialog(Engine& e) {
  TextEngineState& t = e.text_engine;
  int32_t& speed = e.text.window.speed;
  RunSpeedDialog(e, "文字表示設定", "表示速度", t.speed_min, t.speed_max, &speed, [&](int32_t v) {
    speed = v;
    t.speed_table[0] = v;
  });
}

void RunAutoSpeedDialog(Engine& e) {
  WaitState& w = e.waits;
  RunSpeedDialog(e, "オートモード速度設定", "オートモード速度", w.auto_time_min, w.auto_time_max, &w.auto_time,
                 [&](int32_t v) { w.auto_time = v; });
}

void RunCdDriveDialog(Engine& e) {
  // The drives are the default device only: CD-ROM drives have no roots to
  // list here, and CD tracks play from the game folder.
  std::vector<std::string> drives = {"默认"};
  std::string& current = e.saves.settings.cd_drive;
  DialogSpec spec;
  spec.title = "ＣＤドライブ選択";
  DialogControl list = Control(Kind::Choice, 1003, "", 1);
  list.choices = drives;
  for (size_t i = 1; i < drives.size(); ++i)
    if (!current.empty() && drives[i] == CpText(e, current)) list.value = static_cast<int>(i);
  spec.controls = {list, Control(Kind::Button, 1, "OK", 2), Control(Kind::Button, 2, "キャンセル", 2)};
  spec.focus_id = 1003;
  DialogHandlers h;
  h.on_button = [&](DialogSpec& sp, int id) {
    if (id != 1) return id == 2 || id == kDialogEscape;
    const int chosen = ControlValue(sp, 1003);
    current = chosen <= 0 || chosen >= static_cast<int>(drives.size())
                  ? std::string()
                  : FromUtf8(drives[static_cast<size_t>(chosen)], e.code_page);
    SoundState& s = e.sound_state;
    if (s.cd_track > 0) {
      // The current track starts again from the chosen drive.
      const int track = s.cd_track;
      const bool loop = s.cd_loop;
      s.cd_track = 0;
      StopCd(e, false);
      s.cd_track = -1;
      PlayCdTrack(e, track, loop);
    } else {
      StopCd(e, false);
    }
    return true;
  };
  e.host->RunDialog(spec, WithTimer(e, std::move(h)));
}

void RunVersionBox(Engine& e) {
  if (!e.settings.script_debug) {
    e.host->MessageBox("版本信息",
                       CpText(e, e.settings.version_line1) + "\n" + CpText(e, e.settings.version_line2),
                       MsgKind::Ok, MsgIcon::Info);
    return;
  }
  // Script debugging: set any numeric variable by hand.
  InputRequest req;
  req.max_length = -1;
  req.prompt = FromUtf8("变量编号", e.code_page);
  const int32_t n = InputNumber(e, req);
  req.prompt = FromUtf8("值", e.code_page);
  const int32_t v = InputNumber(e, req);
  // A number outside the variables is ignored rather than ending the game.
  if (n >= 0 && n < kVarCount) e.vars.num[static_cast<size_t>(n)] = v;
}

}  // namespace tvl
