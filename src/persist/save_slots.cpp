#include "persist/save_slots.h"

#include <algorithm>
#include <cstdio>

#include "core/engine.h"
#include "core/engine_run.h"
#include "graphics/bmp.h"
#include "graphics/composition.h"
#include "graphics/save_bmp.h"
#include "graphics/transition.h"
#include "persist/persistent_files.h"
#include "persist/save_image.h"
#include "platform/data_folder.h"
#include "text/text_window.h"

namespace tvl {

namespace {

constexpr char kDamagedImage[] = "存档数据已损坏。";

// The rows 1-84 of the current snapshot as bytes, written out on first need.
void WriteSnapshotHead(SaveState& ss) {
  if (!ss.snapshot_image) return;
  WriteImageHead(*ss.snapshot_image, &ss.snapshot);
  ss.snapshot_image.reset();
}

// The tail (rows 85-88) of the current snapshot, appended once.
void AppendTail(Engine& e) {
  SaveState& ss = e.saves;
  if (ss.tail_written) return;
  WriteSnapshotHead(ss);
  SaveImage tail;
  tail.log_pages = e.text_engine.log.pages;
  PositionToLineColons(std::string_view(e.script.buf.data(), e.script.length()), ss.snapshot_pos, &tail.line,
                       &tail.colons);
  WriteImageTail(tail, &ss.snapshot);
  ss.tail_written = true;
}

// The image refused: said on standard error and in a message box, with the
// slot; the running game is not touched.
void RefuseImage(Engine& e, const std::string& name, const std::string& reason) {
  e.saves.file_error = 1;
  e.ret.num = 1;  // the plug-in return number doubles as the file-error flag (getret)
  const std::string text = std::string(kDamagedImage) + "\n" + name + ": " + reason;
  std::fprintf(stderr, "torvellan: %s\n", text.c_str());
  if (e.host && !e.host->IsHeadless()) e.host->MessageBox("读取错误", text, MsgKind::Ok, MsgIcon::Error);
}

void FillBackgroundColor(Engine& e, uint32_t rgb) {
  ImageRecord& bg = e.graphics.background;
  ResetImage(bg);
  CreateSurface(bg, e.screen_width, e.screen_height, 24);
  bg.surface.Fill(rgb);
}

bool ParseHexColor(const std::string& spec, uint32_t* rgb) {
  if (spec.size() != 7 || spec[0] != '#') return false;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = spec[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *rgb = v;
  return true;
}

void RebuildBackground(Engine& e, int32_t slot, const std::string& spec) {
  GraphicsState& g = e.graphics;
  // The background already made from the same spec is kept, as a picture
  // already shown under the same spec is (a screen copy is always read).
  if (g.background_spec == spec && g.background.has_surface && spec != "*bgcpy") return;
  g.background_spec = spec;
  uint32_t rgb = 0;
  if (spec == "*bgcpy") {
    std::string bytes;
    Surface pic;
    BmpHeaderInfo info;
    if (ReadSaveFile(e, SlotFileName(e, slot, "ss"), &bytes) &&
        DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pic, &info) &&
        pic.width == e.screen_width && pic.height == e.screen_height) {
      FillBackgroundColor(e, 0);
      CopyToRgb(pic, 0, 0, pic.width, pic.height, g.background.surface, 0, 0);
    } else {
      FillBackgroundColor(e, 0);
    }
  } else if (ParseHexColor(spec, &rgb)) {
    FillBackgroundColor(e, rgb);
  } else if (spec == "black" || spec == "white" || spec.empty()) {
    FillBackgroundColor(e, spec == "white" ? 0xffffffu : 0u);
  } else {
    LoadBackground(e, spec);
  }
}

void ReloadCursors(Engine& e) {
  TolerantLoading tolerant(e.graphics);
  const bool defaults = e.waits.cursors[0].spec.empty();
  const char* specs[2] = {kDefaultClickCursor, kDefaultPageCursor};
  for (int i = 0; i < 2; ++i) {
    WaitCursor& c = e.waits.cursors[i];
    if (defaults) c.spec = specs[i];
    ReleaseImage(c.image);
    if (!c.spec.empty()) LoadImage(e, c.image, c.spec);
  }
}

// Puts a read and checked image into the running game (load steps 2-11).
void CommitImage(Engine& e, int32_t slot, const SaveImage& im, int32_t pos) {
  SaveState& ss = e.saves;
  TextWindowSettings& w = e.text.window;
  GraphicsState& g = e.graphics;
  if (ss.sound.stop_all) ss.sound.stop_all(e);

  // The text lists and the text state of the page.
  TextLog& log = e.text_engine.log;
  log.pages = im.log_pages;
  log.tags.assign(log.pages.size(), std::string());
  log.current.clear();
  log.committed = false;
  e.text_engine.links.clear();
  e.text_engine.link_open = false;

  w.bold = im.bold;
  w.shadow = im.shadow;
  e.waits.rclick_enabled = im.rmode;
  w.text_r = (im.text_color[0] >> 16) & 0xff;
  w.text_g = (im.text_color[0] >> 8) & 0xff;
  w.text_b = im.text_color[0] & 0xff;
  w.saved_r = (im.text_color[2] >> 16) & 0xff;
  w.saved_g = (im.text_color[2] >> 8) & 0xff;
  w.saved_b = im.text_color[2] & 0xff;
  for (int i = 0; i < 2; ++i) e.waits.cursors[i].spec = im.cursor_spec[static_cast<size_t>(i)];
  w.effect = im.window_effect;
  w.effect_ms = im.window_effect_ms;
  w.effect_mask = im.window_effect_mask;
  w.origin_x = im.window_layout[0];
  w.origin_y = im.window_layout[1];
  e.text_cursor.chars_per_line = im.window_layout[2];
  e.text_cursor.lines = im.window_layout[3];
  w.font_w = im.window_layout[4];
  w.font_h = im.window_layout[5];
  w.cell_w = static_cast<int32_t>(std::clamp<int64_t>(int64_t(w.font_w) + im.window_layout[6], INT32_MIN, INT32_MAX));
  w.cell_h = static_cast<int32_t>(std::clamp<int64_t>(int64_t(w.font_h) + im.window_layout[7], INT32_MIN, INT32_MAX));
  w.window_color = im.window_color;
  w.speed = im.text_speed;
  w.x1 = im.window_rect[0];
  w.y1 = im.window_rect[1];
  w.x2 = im.window_rect[2];
  w.y2 = im.window_rect[3];
  w.window_image_spec = im.window_image;
  WaitCursor* c = e.waits.cursors;
  c[0].relative = im.cursors[0] != 0;
  c[1].relative = im.cursors[1] != 0;
  c[0].x = im.cursors[2];
  c[1].x = im.cursors[3];
  c[0].y = im.cursors[4];
  c[1].y = im.cursors[5];
  const int border = ShapeOf(e).var_border;
  for (int i = 0; i < border; ++i) {
    e.vars.num[static_cast<size_t>(i)] = im.nums[static_cast<size_t>(i)];
    e.vars.str[static_cast<size_t>(i)] = im.strs[static_cast<size_t>(i)];
  }
  e.stack.depth = static_cast<int>(im.stack.size());
  std::copy(im.stack.begin(), im.stack.end(), e.stack.entries);
  g.monochrome = im.monocro[0] != 0;
  g.mono_blue = static_cast<uint8_t>(im.monocro[1]);
  g.mono_green = static_cast<uint8_t>(im.monocro[2]);
  g.mono_red = static_cast<uint8_t>(im.monocro[3]);
  g.nega_mode = im.nega;
  ss.music = im.music;
  if (ss.sound.load_music) ss.sound.load_music(e, im.music);
  w.textmode = im.textmode;
  ss.kept_reserved77 = im.kept.reserved77;
  ss.kept_reserved79 = im.kept.reserved79;
  g.all_hidden = im.all_hidden != 0;
  log.enabled = im.lookback_on != 0;
  e.buttons.picture_name = im.button_picture;
  size_t k = 0;
  for (ArrayEntry& a : e.vars.arrays)
    for (int32_t& v : a.elements) v = im.arrays[k++];
  g.effect_speed = im.effect_speed;
  w.erase_mode = im.erase_mode;
  w.keep_on_picture_commands = im.erase_mode == 2;
  w.ruby1 = im.ruby_on != 0;
  w.ruby_w = im.ruby_w;
  w.ruby_h = im.ruby_h;
  w.ruby_face = im.ruby_face;
  w.ruby2 = im.ruby_mode != 0;
  e.walker.pretextgosub_done = im.pretextgosub_done != 0;
  g.transformed_hidden = im.extended_hidden != 0;

  e.script.pos = pos;

  // Cursors and a fresh, hidden text page.
  ReloadCursors(e);
  NewPage(e);
  // The window as it was at the save point (shown and empty, or hidden).
  w.shown = w.in_composition = im.window_visible != 0;

  // The screen from the image: the whole screen is composed and shown
  // below, which covers whatever it showed before.
  EnsureScreen(e);
  RebuildBackground(e, slot, im.background);
  for (size_t i = 0; i < 3; ++i) {
    StandingPicture& p = g.standing[i];
    p.spec = im.standing_spec[i];
    p.x = im.standing_x[i];
    p.y = im.standing_y[i];
    // A picture already shown under the same spec is kept, as lsp and ld
    // keep it.
    if (p.spec.empty()) {
      ReleaseImage(p.image);
      continue;
    }
    LoadImage(e, p.image, p.spec);
    p.image.cell = std::clamp(im.standing_cell[i], 0, std::max(p.image.cell_count - 1, 0));
    p.image.alpha = im.standing_alpha[i];
  }
  for (size_t n = 0; n < kSpriteCount; ++n) {
    const SavedSprite& o = im.sprites[n];
    // An entry never handed out for writing that the image leaves empty
    // and in place would come out as it is.
    if (n >= g.sprites.touched_end() && o.spec.empty() && o.x == 0 && o.y == 0 && o.visible == 0) continue;
    Sprite& s = g.sprites[n];
    s.spec = o.spec;
    s.x = o.x;
    s.y = o.y;
    s.visible = o.visible;
    if (s.spec.empty()) {
      ReleaseImage(s.image);
      continue;
    }
    LoadImage(e, s.image, s.spec);
    s.image.cell = std::clamp(o.cell, 0, std::max(s.image.cell_count - 1, 0));
    s.image.alpha = o.alpha;
  }
  // The overlays and the transformed sprites; each sprite keeps the alpha it
  // was saved with.
  TransformedState& ts = g.transformed;
  for (size_t k = 0; k < kBarCount; ++k) {
    const auto& v = im.kept.bars[k].v;
    ts.bars[k] = OverlayBar{v[1], v[2], v[3], v[4], v[0], v[5], v[6]};
  }
  for (size_t k = 0; k < kNumberDisplayCount; ++k) {
    const auto& v = im.kept.numbers[k].v;
    ts.numbers[k] = OverlayNumber{v[1], v[2], v[3], v[4], v[0], v[5]};
  }
  static_assert(kExtendedSpriteCount <= kTransformedCount);
  ts.touched_end = std::max<int32_t>(ts.touched_end, kExtendedSpriteCount);
  for (size_t k = 0; k < kExtendedSpriteCount; ++k) {
    TransformedSprite& t = ts.sprites[k];
    const SavedExtendedSprite& o = im.kept.extended[k];
    t.spec = o.spec;
    t.x = o.v[0];
    t.y = o.v[1];
    t.scale_x = o.v[2];
    t.scale_y = o.v[3];
    t.rotation = o.v[4];
    t.visible = o.v[5];
    t.additive = o.v[7];
    if (t.spec.empty()) {
      ReleaseImage(t.image);
      continue;
    }
    LoadImage(e, t.image, t.spec);
    t.image.alpha = o.v[6] == -1 ? 255 : std::clamp(o.v[6], 0, 255);
  }
  if (w.window_color == -1 && !w.window_image_spec.empty() && g.reload_window_image) g.reload_window_image(e);

  if (ss.sound.restart_music) ss.sound.restart_music(e, ss.music);

  // Redraw, then a new snapshot of the loaded state.
  MarkWholeScreen(e);
  Compose(e, nullptr);
  Transition(e, kTransitionInstant, 0, "", nullptr);
  ss.snapshot_pending = true;
  ss.pending_pos = pos;
  TakeSnapshot(e);

  if (e.walker.loadgosub_on && !e.walker.loadgosub_label.empty()) {
    if (e.stack.depth > kCallStackSize - 1) ScriptError(e, "堆栈错误", "loadgosub处理导致堆栈溢出。");
    e.stack.entries[e.stack.depth++] = e.script.pos;
    JumpToLabel(e, e.walker.loadgosub_label);
  }
  e.waits.load_happened = true;
}

}  // namespace

std::string SlotFileName(const Engine& e, int32_t n, const char* ext) {
  return InSaveDir(e, Format("save%d.%s", n, ext));
}

void MarkSavePoint(Engine& e) {
  SaveState& ss = e.saves;
  ss.snapshot_pending = true;
  ss.pending_pos = e.script.pos;
}

void TakeSnapshot(Engine& e) {
  SaveState& ss = e.saves;
  ss.snapshot_pending = false;
  auto im = std::make_shared<SaveImage>();
  CaptureImage(e, im.get());
  ss.snapshot.clear();
  ss.snapshot_image = std::move(im);
  ss.snapshot_pos = ss.pending_pos;
  ss.tail_written = false;
}

bool SaveSlot(Engine& e, int32_t n, const std::string* description) {
  SaveState& ss = e.saves;
  if (ss.snapshot_pending || (ss.snapshot.empty() && !ss.snapshot_image)) {
    // No save point yet: the state as it is now, at the current position.
    if (!ss.snapshot_pending) ss.pending_pos = e.script.pos;
    TakeSnapshot(e);
  }
  AppendTail(e);
  WriteSnapshotHead(ss);
  std::string data = ss.snapshot;
  if (description) {
    data += '"';
    data += *description;
    data += "\"*";
  }
  // The image and its description are one write: the slot is the old file
  // or the new one, never an image without its description.
  const bool ok = WriteSaveFile(e, SlotFileName(e, n, "dat"), data);
  ss.file_error = ok ? 0 : 1;
  if (!ok) e.ret.num = 1;  // getret reads the file-error flag
  const std::string ss_name = SlotFileName(e, n, "ss");
  if (e.graphics.background_spec == "*bgcpy") {
    if (e.graphics.background.has_surface) WriteSaveFile(e, ss_name, EncodeBmp(e.graphics.background));
  } else {
    RemoveSaveFile(e, ss_name);
  }
  return ok;
}

bool LoadSlot(Engine& e, int32_t n) {
  const std::string name = SlotFileName(e, n, "dat");
  std::string bytes;
  if (!ReadSaveFile(e, name, &bytes)) {
    if (!SaveFileHostPath(e, name).empty()) RefuseImage(e, name, "the file cannot be read");
    return false;
  }
  SaveImage im;
  std::string reason;
  if (!ReadImage(bytes, ShapeOf(e), &im, &reason)) {
    RefuseImage(e, name, reason);
    return false;
  }
  int32_t pos = 0;
  if (!LineColonsToPosition(std::string_view(e.script.buf.data(), e.script.length()), im.line, im.colons, &pos)) {
    RefuseImage(e, name, Format("the saved position (line %d, statement %d) is not in this script", im.line + 1,
                                im.colons + 1));
    return false;
  }
  CommitImage(e, n, im, pos);
  return true;
}

bool SlotExists(Engine& e, int32_t n) { return !SaveFileHostPath(e, SlotFileName(e, n, "dat")).empty(); }

std::string SlotDescription(Engine& e, int32_t n) {
  std::string bytes;
  if (!ReadSaveFile(e, SlotFileName(e, n, "dat"), &bytes)) {
    e.saves.file_error = 1;
    e.ret.num = 1;
    return {};
  }
  // "...\"text\"*": the last byte is '*'; from three bytes before the end
  // back to the opening quote.
  if (bytes.size() < 3 || bytes.back() != '*') return {};
  size_t i = bytes.size() - 3;
  while (bytes[i] != '"') {
    if (i == 0) return {};
    --i;
  }
  const size_t close = bytes.find('"', i + 1);
  return bytes.substr(i + 1, (close == std::string::npos ? bytes.size() : close) - (i + 1));
}

bool SlotTime(Engine& e, int32_t n, LocalDateTime* out) {
  const std::string path = SaveFileHostPath(e, SlotFileName(e, n, "dat"));
  return !path.empty() && FileModifiedLocal(path, out);
}

void InitSaveSubsystem(Engine& e) {
  e.save_point_hook = [](Engine& en) { MarkSavePoint(en); };
  e.error_save_hook = [](Engine& en) { SaveSlot(en, kErrorSaveSlot); };
  // What the system menu and the slot menus save, load and show.
  SlotService& svc = e.slots;
  svc.save = [](Engine& en, int32_t n) { return SaveSlot(en, n); };
  svc.load = [](Engine& en, int32_t n) { return LoadSlot(en, n); };
  svc.info = [](Engine& en, int32_t n, SlotInfo* info) {
    LocalDateTime t;
    if (!SlotTime(en, n, &t)) return false;
    info->exists = true;
    info->year = t.year - 1900;
    info->month = t.month;
    info->day = t.day;
    info->hour = t.hour;
    info->minute = t.minute;
    info->description = SlotDescription(en, n);
    return true;
  };
}

}  // namespace tvl
