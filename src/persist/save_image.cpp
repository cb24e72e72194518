/*
 * Converts engine state to the byte image of a save slot and back, and script positions to line
 * and colon counts and back. CaptureImage copies the engine into a SaveImage, which WriteImageHead
 * and WriteImageTail append to a string, head first. ReadImage takes the bytes apart into a
 * SaveImage again and leaves the engine alone; applying the values is the caller's work. Most
 * lists carry no length in the bytes, so reading depends on ShapeOf describing the same global
 * border and arrays that were in force at the save.
 */
#include "persist/save_image.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/engine.h"
#include "text/text_window.h"

namespace tvl {

namespace {

// Write direction: every field is appended. The fields go through a
// cursor into a buffer kept between writes and reach the string in one
// append at the end: an image has tens of thousands of fields, and a
// string append for each cost more than the fields themselves.
class ImageWriter {
 public:
  // One writer at a time per thread: they share the buffer.
  explicit ImageWriter(std::string* out) : out_(out) {}
  // Nothing reaches the string before this call, and no destructor makes up for it: a writer that
  // is not finished loses its fields.
  void Finish() {
    out_->append(Buffer().bytes.get(), used_);
    used_ = 0;
  }
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;
  // The walks test this with if constexpr. A writer walks a const SaveImage and has no Fail, so
  // the resizing and checking statements would not even compile for it.
  static constexpr bool kReading = false;
  // The low byte goes first whatever the host's byte order: 258 becomes 02 01 00 00, and -1
  // becomes four ff bytes.
  void Int(const int32_t& v) {
    const uint32_t u = static_cast<uint32_t>(v);
    char* p = Room(4);
    p[0] = static_cast<char>(u & 0xff);
    p[1] = static_cast<char>((u >> 8) & 0xff);
    p[2] = static_cast<char>((u >> 16) & 0xff);
    p[3] = static_cast<char>(u >> 24);
    used_ += 4;
  }
  void Str(const std::string& s) {
    // The string ends at its first NUL byte, as the reader will see it.
    const size_t n = strnlen(s.data(), s.size());
    char* p = Room(n + 1);
    std::memcpy(p, s.data(), n);
    p[n] = '\0';
    used_ += n + 1;
  }
  // A count that the reader checks against what can follow.
  void Count(const int32_t& n, int32_t, size_t) { Int(n); }
  bool ok() const { return true; }

 private:
  struct Scratch {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
  };
  // The buffer outlives each writer and never shrinks, so a thread keeps the memory of its largest
  // image.
  static Scratch& Buffer() {
    thread_local Scratch scratch;
    return scratch;
  }
  // Returns space for n bytes at the cursor without moving it; the caller fills it and adds to
  // used_. The pointer holds only until the next call, since growing moves the buffer. With 65536
  // bytes of capacity and 65534 used, a request for 4 grows it to 131072.
  char* Room(size_t n) {
    Scratch& b = Buffer();
    if (b.capacity - used_ < n) {
      const size_t capacity = std::max({b.capacity * 2, used_ + n, size_t{64} << 10});
      std::unique_ptr<char[]> bigger(new char[capacity]);
      // On first use the old buffer is null, and memcpy must not be given a null pointer even for
      // zero bytes.
      if (used_) std::memcpy(bigger.get(), b.bytes.get(), used_);
      b.bytes = std::move(bigger);
      b.capacity = capacity;
    }
    return b.bytes.get() + used_;
  }
  std::string* out_;
  size_t used_ = 0;
};

// Read direction: the first field that does not fit stops the reader; every
// later field reads as 0 or empty and ok() stays false.
class ImageReader {
 public:
  // Keeps pointers into the bytes, not a copy, so they must outlive the reader.
  explicit ImageReader(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}
  static constexpr bool kReading = true;
  void Int(int32_t& v) {
    if (!ok_ || end_ - p_ < 4) {
      Fail("the image ends early");
      v = 0;
      return;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(p_);
    // The bytes are taken as unsigned: a plain char of 0x80 or more may be negative, and its sign
    // bits would spill into the higher bytes.
    v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    p_ += 4;
  }
  void Str(std::string& s) {
    s.clear();
    if (!ok_) return;
    const void* nul = std::memchr(p_, 0, static_cast<size_t>(end_ - p_));
    if (!nul) {
      Fail("the image ends inside a string");
      return;
    }
    const char* z = static_cast<const char*>(nul);
    s.assign(p_, z);
    p_ = z + 1;
  }
  // A count read before `n` entries of at least `min_bytes` each: it must be
  // within 0..limit and the entries must fit in what is left.
  void Count(int32_t& n, int32_t limit, size_t min_bytes) {
    Int(n);
    if (!ok_) return;
    // This runs before the caller sizes its list, so a damaged count cannot ask for a huge
    // allocation. With 40 bytes left, 11 entries of 4 bytes are refused and 10 pass. The negative
    // test comes first because the cast would turn such a count into a very large one.
    if (n < 0 || n > limit || static_cast<size_t>(n) * min_bytes > static_cast<size_t>(end_ - p_)) {
      Fail("a count of the image is out of range");
      n = 0;
    }
  }
  bool ok() const { return ok_; }
  std::string_view rest() const { return std::string_view(p_, static_cast<size_t>(end_ - p_)); }
  const std::string& reason() const { return reason_; }
  void Fail(const char* why) {
    // The first reason is kept, as later failures merely follow from it.
    if (ok_) reason_ = why;
    ok_ = false;
  }

 private:
  const char* p_;
  const char* end_;
  bool ok_ = true;
  std::string reason_;
};

template <class IO, class A>
void Ints(IO& io, A& a) {
  // No length is written, so the array must have the same size in both directions.
  for (auto& v : a) io.Int(v);
}

// Rows 1-84 in order. The vectors are sized by the caller for both
// directions (sprites, variables, arrays); counted lists are sized here.
template <class IO, class Im>
void WalkHead(IO& io, Im& im) {
  io.Int(im.format);
  if constexpr (IO::kReading) {
    if (io.ok() && im.format != 0 && im.format != kImageFormat) io.Fail("the image is of a newer layout");
  }
  io.Int(im.bold);
  io.Int(im.shadow);
  io.Int(im.log_length);
  io.Int(im.rmode);
  Ints(io, im.text_color);
  io.Str(im.cursor_spec[0]);
  io.Str(im.cursor_spec[1]);
  io.Int(im.window_effect);
  io.Int(im.window_effect_ms);
  io.Str(im.window_effect_mask);
  Ints(io, im.window_layout);
  io.Int(im.window_color);
  io.Int(im.text_speed);
  Ints(io, im.window_rect);
  io.Str(im.window_image);
  Ints(io, im.cursors);
  io.Str(im.background);
  for (auto& s : im.standing_spec) io.Str(s);
  Ints(io, im.standing_x);
  Ints(io, im.standing_y);
  Ints(io, im.standing_cell);
  Ints(io, im.standing_alpha);
  for (auto& sp : im.sprites) {
    io.Str(sp.spec);
    io.Int(sp.x);
    io.Int(sp.y);
    io.Int(sp.visible);
    io.Int(sp.cell);
    io.Int(sp.alpha);
  }
  // Numbers and strings alternate in the bytes (number 0, string 0, number 1, ...), and strs must
  // be at least as long as nums.
  for (size_t i = 0; i < im.nums.size(); ++i) {
    io.Int(im.nums[i]);
    io.Str(im.strs[i]);
  }
  // The count goes through a local because a writer's image is const. The limit matters to the
  // load, which copies the stack into the engine's own entries.
  int32_t depth = static_cast<int32_t>(im.stack.size());
  io.Count(depth, kCallStackSize, 4);
  if constexpr (IO::kReading) im.stack.assign(static_cast<size_t>(depth), 0);
  for (auto& v : im.stack) io.Int(v);
  Ints(io, im.monocro);
  io.Int(im.nega);
  auto& m = im.music;
  io.Str(m.midi_file);
  io.Str(m.wave_file);
  io.Int(m.cd_track);
  io.Int(m.midi_loop);
  io.Int(m.wave_loop);
  io.Int(m.cd_loop);
  io.Int(m.stream_loop);
  io.Int(m.stream_saved);
  io.Str(m.stream_file);
  io.Int(im.window_visible);
  io.Int(im.textmode);
  // Format 0 has no bytes for these rows; when such an image is read, the bars and numbers keep
  // their defaults.
  if (im.format != 0) {
    for (auto& b : im.kept.bars) Ints(io, b.v);
    for (auto& n : im.kept.numbers) Ints(io, n.v);
  }
  // Holds the place of a row: written as 0, and dropped when read.
  int32_t reserved62 = 0;
  io.Int(reserved62);
  io.Int(im.all_hidden);
  io.Int(im.lookback_on);
  io.Str(im.button_picture);
  for (auto& v : im.arrays) io.Int(v);
  io.Int(im.effect_speed);
  io.Int(im.erase_mode);
  io.Str(m.intro_file);
  io.Str(m.loop_file);
  io.Int(im.ruby_on);
  io.Int(im.ruby_w);
  io.Int(im.ruby_h);
  io.Str(im.ruby_face);
  io.Int(im.ruby_mode);
  for (auto& x : im.kept.extended) {
    io.Str(x.spec);
    Ints(io, x.v);
  }
  io.Int(im.kept.reserved77);
  io.Int(im.pretextgosub_done);
  io.Int(im.kept.reserved79);
  // Two rows repeat values from above. A read puts the repeats into locals and drops them, so the
  // first copies count.
  int32_t again77 = im.kept.reserved77;
  io.Int(again77);
  int32_t again63 = im.all_hidden;
  io.Int(again63);
  io.Int(im.extended_hidden);
  io.Int(m.loop_point);
  io.Str(m.loop_point_text);
}

template <class IO, class Im>
void WalkTail(IO& io, Im& im) {
  int32_t n = static_cast<int32_t>(im.log_pages.size());
  // An empty string still takes its zero byte, hence a minimum of 1 per entry: a count of 5 with 4
  // bytes left is refused. What is left of the image is the real limit here.
  io.Count(n, INT32_MAX, 1);
  if constexpr (IO::kReading) im.log_pages.assign(static_cast<size_t>(n), std::string());
  for (auto& s : im.log_pages) io.Str(s);
  int32_t m = static_cast<int32_t>(im.second_list.size());
  io.Count(m, INT32_MAX, 1);
  if constexpr (IO::kReading) im.second_list.assign(static_cast<size_t>(m), std::string());
  for (auto& s : im.second_list) io.Str(s);
  io.Int(im.line);
  io.Int(im.colons);
}

}  // namespace

void WriteImageHead(const SaveImage& im, std::string* out) {
  ImageWriter w(out);
  WalkHead(w, im);
  w.Finish();
}

void WriteImageTail(const SaveImage& im, std::string* out) {
  ImageWriter w(out);
  WalkTail(w, im);
  w.Finish();
}

bool ReadImage(std::string_view bytes, const ImageShape& shape, SaveImage* im, std::string* reason) {
  *im = SaveImage();
  // These lists have no count in the bytes, so their sizes must be right before the walk. With one
  // array element too many, the effect speed that follows the arrays would be taken as an element
  // and every later field would shift.
  im->sprites.assign(kSpriteCount, SavedSprite());
  im->nums.assign(static_cast<size_t>(shape.var_border), 0);
  im->strs.assign(static_cast<size_t>(shape.var_border), std::string());
  im->arrays.assign(shape.array_elements, 0);
  ImageReader r(bytes);
  WalkHead(r, *im);
  WalkTail(r, *im);
  // One check after both walks is enough because a failed reader stays failed. On false, im may be
  // partly filled and must not be used.
  if (!r.ok()) {
    *reason = r.reason();
    return false;
  }
  // Only a description may follow the image. Anything else means the image
  // was taken apart at the wrong places: most often the script declares its
  // arrays differently from the game that saved.
  const std::string_view rest = r.rest();
  // The shortest description is ""* with three bytes. Without the size test, the two bytes "*
  // would pass, one quote serving as both the opening and the closing one.
  if (!rest.empty() && (rest.size() < 3 || rest.front() != '"' || rest.substr(rest.size() - 2) != "\"*")) {
    *reason = "the image does not end where its rows end (are the arrays declared as when it was saved?)";
    return false;
  }
  // LineColonsToPosition would run no loop for a negative count and return a position as if it
  // were valid, so such counts are stopped here.
  if (im->line < 0 || im->colons < 0) {
    *reason = "the saved position is negative";
    return false;
  }
  return true;
}

ImageShape ShapeOf(const Engine& e) {
  ImageShape s;
  // The clamp keeps the border usable as an index range for the variables, here in CaptureImage
  // and again when a load copies them back.
  s.var_border = std::clamp(e.vars.global_border, 0, kVarCount);
  for (const ArrayEntry& a : e.vars.arrays) s.array_elements += a.elements.size();
  return s;
}

void CaptureImage(Engine& e, SaveImage* im) {
  const TextWindowSettings& w = e.text.window;
  const GraphicsState& g = e.graphics;
  SaveState& ss = e.saves;
  im->format = kImageFormat;
  im->bold = w.bold;
  im->shadow = w.shadow;
  im->log_length = static_cast<int32_t>(e.text_engine.log.current.size());
  im->rmode = e.waits.rclick_enabled;
  // Red 255, green 128, blue 0 give 0xff8000 here and 0x0080ff in the second entry, which has red
  // and blue swapped. The load takes its colors from the first and third entries only.
  const int32_t rgb = (w.text_r & 0xff) << 16 | (w.text_g & 0xff) << 8 | (w.text_b & 0xff);
  im->text_color = {rgb, (w.text_b & 0xff) << 16 | (w.text_g & 0xff) << 8 | (w.text_r & 0xff),
                    (w.saved_r & 0xff) << 16 | (w.saved_g & 0xff) << 8 | (w.saved_b & 0xff)};
  for (int i = 0; i < 2; ++i) im->cursor_spec[i] = e.waits.cursors[i].spec;
  im->window_effect = w.effect;
  im->window_effect_ms = w.effect_ms;
  im->window_effect_mask = w.effect_mask;
  // The last two values are the gaps between characters, not the cell sizes: font 24 in a cell of
  // 26 stores 2, and the load adds the font size back.
  im->window_layout = {w.origin_x, w.origin_y, e.text_cursor.chars_per_line, e.text_cursor.lines,
                       w.font_w,   w.font_h,   w.cell_w - w.font_w,           w.cell_h - w.font_h};
  im->window_color = w.window_color;
  im->text_speed = w.speed;
  im->window_rect = {w.x1, w.y1, w.x2, w.y2};
  im->window_image = w.window_image_spec;
  const WaitCursor* c = e.waits.cursors;
  im->cursors = {c[0].relative ? 1 : 0, c[1].relative ? 1 : 0, c[0].x, c[1].x, c[0].y, c[1].y};
  im->background = g.background_spec;
  for (size_t i = 0; i < 3; ++i) {
    const StandingPicture& p = g.standing[i];
    im->standing_spec[i] = p.spec;
    im->standing_x[i] = p.x;
    im->standing_y[i] = p.y;
    im->standing_cell[i] = p.image.cell;
    im->standing_alpha[i] = p.image.alpha;
  }
  im->sprites.resize(kSpriteCount);
  for (size_t k = 0; k < kSpriteCount; ++k) {
    const Sprite& s = g.sprites[k];
    SavedSprite& o = im->sprites[k];
    // A sprite with this spec is saved with an empty one, so a load releases its picture instead
    // of loading it; its position and visibility are still kept.
    o.spec = s.spec == "bklg" ? std::string() : s.spec;
    o.x = s.x;
    o.y = s.y;
    o.visible = s.visible;
    o.cell = s.image.cell;
    o.alpha = s.image.alpha;
  }
  // Variables from the border up are left out of the image, and a load leaves them as they are.
  const size_t border = static_cast<size_t>(ShapeOf(e).var_border);
  im->nums.assign(e.vars.num.begin(), e.vars.num.begin() + static_cast<ptrdiff_t>(border));
  im->strs.assign(e.vars.str.begin(), e.vars.str.begin() + static_cast<ptrdiff_t>(border));
  im->stack.assign(e.stack.entries, e.stack.entries + std::clamp(e.stack.depth, 0, kCallStackSize));
  im->monocro = {g.monochrome ? 1 : 0, g.mono_blue, g.mono_green, g.mono_red};
  im->nega = g.nega_mode;
  if (ss.sound.save_music) ss.sound.save_music(e, &ss.music);
  im->music = ss.music;
  // Cleared in the image's copy only; ss.music keeps the name.
  if (!im->music.stream_saved) im->music.stream_file.clear();
  im->window_visible = w.shown ? 1 : 0;
  im->textmode = w.textmode;
  // Carried through unchanged: a load stores these two values in the save state, and the next
  // capture writes them back.
  im->kept.reserved77 = ss.kept_reserved77;
  im->kept.reserved79 = ss.kept_reserved79;
  // Rows 60, 61 and 76 come from the overlays and the transformed sprites.
  const TransformedState& ts = g.transformed;
  for (size_t k = 0; k < kBarCount; ++k) {
    const OverlayBar& b = ts.bars[k];
    // The value comes first in the image, while OverlayBar takes it fifth; the load reorders by
    // index, so both places must change together. The numbers below work the same way.
    im->kept.bars[k].v = {b.value, b.x, b.y, b.width, b.height, b.maximum, b.color};
  }
  for (size_t k = 0; k < kNumberDisplayCount; ++k) {
    const OverlayNumber& n = ts.numbers[k];
    im->kept.numbers[k].v = {n.value, n.x, n.y, n.width, n.height, n.color};
  }
  for (size_t k = 0; k < kExtendedSpriteCount; ++k) {
    const TransformedSprite& t = ts.sprites[k];
    SavedExtendedSprite& o = im->kept.extended[k];
    o.spec = t.spec;
    o.v = {t.x, t.y, t.scale_x, t.scale_y, t.rotation, t.visible, t.image.alpha, t.additive};
  }
  im->all_hidden = g.all_hidden ? 1 : 0;
  im->lookback_on = e.text_engine.log.enabled ? 1 : 0;
  im->button_picture = e.buttons.picture_name;
  im->arrays.clear();
  // Elements are laid end to end in declaration order without names or sizes: arrays of 3 and 5
  // elements give 8 integers, which a load deals out in the same order.
  for (const ArrayEntry& a : e.vars.arrays) im->arrays.insert(im->arrays.end(), a.elements.begin(), a.elements.end());
  im->effect_speed = g.effect_speed;
  im->erase_mode = w.erase_mode;
  im->ruby_on = w.ruby1 ? 1 : 0;
  im->ruby_w = w.ruby_w;
  im->ruby_h = w.ruby_h;
  im->ruby_face = w.ruby_face;
  im->ruby_mode = w.ruby2 ? 1 : 0;
  im->pretextgosub_done = e.walker.pretextgosub_done ? 1 : 0;
  im->extended_hidden = g.transformed_hidden ? 1 : 0;
}

void PositionToLineColons(std::string_view script, int32_t pos, int32_t* line, int32_t* colons) {
  // A negative position counts as 0 and one past the end as the script's length.
  const size_t end = std::min(script.size(), static_cast<size_t>(std::max(pos, 0)));
  int32_t lines = 0;
  size_t line_start = 0;
  for (size_t i = 0; i < end; ++i)
    if (script[i] == '\n') {
      ++lines;
      line_start = i + 1;
    }
  int32_t n = 0;
  for (size_t i = line_start; i <= end && i < script.size(); ++i)
    if (script[i] == ':') ++n;
  *line = lines;
  *colons = n;
}

bool LineColonsToPosition(std::string_view script, int32_t line, int32_t colons, int32_t* pos) {
  size_t p = 0;
  for (int32_t i = 0; i < line; ++i) {
    const size_t nl = script.find('\n', p);
    if (nl == std::string_view::npos) return false;
    p = nl + 1;
  }
  for (int32_t i = 0; i < colons; ++i) {
    while (p < script.size() && script[p] != ':' && script[p] != '\n') ++p;
    // The search stays within its line: asking for 2 colons in "a:b" fails rather than running on
    // into the next line. With 0 colons the result is the start of the line.
    if (p >= script.size() || script[p] != ':') return false;
    ++p;
  }
  *pos = static_cast<int32_t>(p);
  return true;
}

}  // namespace tvl
