// The SDL host's own user interface with Dear ImGui: drawn over the game
// picture at the window's resolution, never into the game's screen. Input
// reaches ImGui from the host's event translation (sdl_host.cpp), one button
// or key change per frame, so that synthetic events and quick clicks work.
#include "platform/sdl/sdl_ui.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_stdlib.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/sdl/sdl_host.h"
#include "platform/signals.h"

namespace tvl {

namespace {

// Decodes one UTF-8 character at s[*i]; malformed bytes give U+FFFD.
uint32_t NextCodePoint(const std::string& s, size_t* i) {
  // Needs *i inside the string. Each way out moves *i forward by at least one byte, so callers
  // that loop until the end of the text come to an end even on malformed input.
  const auto b0 = static_cast<unsigned char>(s[*i]);
  int len = 1;
  uint32_t cp = b0;
  if (b0 >= 0xF0 && b0 < 0xF8) { len = 4; cp = b0 & 0x07; }
  else if (b0 >= 0xE0) { len = 3; cp = b0 & 0x0F; }
  else if (b0 >= 0xC0) { len = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0x80) { ++*i; return 0xFFFD; }
  // A character cut off by the end of the text uses up the rest, so the bytes after its lead byte
  // are not decoded a second time.
  if (*i + len > s.size()) { *i = s.size(); return 0xFFFD; }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[*i + k]);
    // Only the lead byte is skipped: the byte that broke the sequence may start a character of its
    // own and is read by the next call.
    if ((b & 0xC0) != 0x80) { ++*i; return 0xFFFD; }
    // Each following byte adds six bits: E3 81 82 starts as 0x3, becomes 0xC1, then 0x3042.
    cp = (cp << 6) | (b & 0x3F);
  }
  *i += len;
  return cp;
}

// Windows menu captions mark their access key with "&" ("&&" is one "&").
std::string StripAccessKey(const std::string& label) {
  // "&File" gives "File" and "A && B" gives "A & B". A single "&" at the very end is dropped as
  // well.
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') { out += '&'; ++i; }
      continue;
    }
    out += label[i];
  }
  return out;
}

bool FindUiFontIn(FcConfig* config, std::string* path, int* index);

// The installed CJK face for the interface, found through fontconfig.
bool FindUiFont(std::string* path, int* index) {
  // A configuration of its own, released afterwards (the library's global
  // one would stay allocated until exit).
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  const bool found = FindUiFontIn(config, path, index);
  // The path has been copied into the caller's string by now, so nothing points into the
  // configuration any more.
  FcConfigDestroy(config);
  return found;
}

// Tries the patterns in order and takes the first whose match really covers Japanese or simplified
// Chinese. path and index are written only on success.
bool FindUiFontIn(FcConfig* config, std::string* path, int* index) {
  const char* const patterns[] = {"Noto Sans CJK JP", "Noto Sans CJK SC", "sans-serif:lang=ja",
                                  "sans-serif:lang=zh-cn"};
  for (const char* pattern : patterns) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!pat) continue;
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    // Fontconfig answers with the nearest font it has, even when the wanted one is not installed.
    // A match alone therefore proves nothing, and its language set is checked below.
    FcPattern* match = FcFontMatch(config, pat, &res);
    FcPatternDestroy(pat);
    if (!match) continue;
    FcChar8* file = nullptr;
    int idx = 0;
    FcLangSet* langs = nullptr;
    bool cjk = false;
    // The language set and the file name read from the match belong to it and must not be freed
    // here or used after FcPatternDestroy.
    if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch && langs) {
      cjk = FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual ||
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) == FcLangEqual;
    }
    if (cjk && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      // A font collection file holds several faces, and the index picks the matched one. It stays
      // 0 when the pattern names none.
      FcPatternGetInteger(match, FC_INDEX, 0, &idx);
      *path = reinterpret_cast<const char*>(file);
      *index = idx;
      FcPatternDestroy(match);
      return true;
    }
    FcPatternDestroy(match);
  }
  return false;
}

// Ranges every atlas holds: Latin, punctuation, kana, CJK symbols, full- and
// half-width forms.
constexpr uint32_t kBaseRanges[][2] = {
    {0x0020, 0x007E}, {0x00A0, 0x00FF}, {0x2010, 0x2027}, {0x2030, 0x203B}, {0x2190, 0x2193},
    {0x2460, 0x2473}, {0x25A0, 0x25CF}, {0x3000, 0x30FF}, {0xFF01, 0xFF9F}, {0xFFFD, 0xFFFD},
};

// The input method callback gets only a position and no user pointer, so the host has to be found
// through this global. UiInit sets it and UiShutdown clears it.
SdlHost* g_ime_host = nullptr;  // the host whose caret the input method follows
int g_ime_x = 0, g_ime_y = 0;   // the caret in output pixels

// ImGui reports the caret in output pixels while SDL wants window coordinates. With an output
// twice the window's size, a caret at (400, 300) is passed on as (200, 150). The unscaled place is
// kept for drawing the composition in UiFrame.
void ImeSetInputPos(int x, int y) {
  if (!g_ime_host || !g_ime_host->window()) return;
  float sx = 1, sy = 1;
  int ow = 0, oh = 0, ww = 0, wh = 0;
  SDL_GetWindowSize(g_ime_host->window(), &ww, &wh);
  if (g_ime_host->renderer() && SDL_GetRendererOutputSize(g_ime_host->renderer(), &ow, &oh) == 0 &&
      ww > 0 && wh > 0) {
    sx = static_cast<float>(ow) / ww;
    sy = static_cast<float>(oh) / wh;
  }
  g_ime_x = x;
  g_ime_y = y;
  SDL_Rect r{static_cast<int>(x / sx), static_cast<int>(y / sy), 1, 20};
  SDL_SetTextInputRect(&r);
}

const char* GetClipboard(void*) {
  // ImGui gets a bare pointer, so the text must outlive this call. It stays valid until the next
  // one.
  static std::string text;
  char* t = SDL_GetClipboardText();
  text = t ? t : "";
  SDL_free(t);
  return text.c_str();
}
void SetClipboard(void*, const char* text) { SDL_SetClipboardText(text); }

// Keeps an edit's text within its byte limit in the game's code page.
int LimitBytes(ImGuiInputTextCallbackData* data) {
  // Counts bytes the way CodePageBytes describes them and cuts the text at the first character
  // that would pass the limit. Whole characters are removed, so no UTF-8 sequence is split.
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  const int limit = *static_cast<int*>(data->UserData);
  const std::string text(data->Buf, static_cast<size_t>(data->BufTextLen));
  int bytes = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const uint32_t cp = NextCodePoint(text, &i);
    // ASCII and half-width katakana count one, the rest two. With a limit of 5, one ASCII letter
    // and two kanji fit exactly (1 + 2 + 2), and a third kanji would make 7 and is cut.
    const int n = (cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? 1 : 2;
    if (bytes + n > limit) {
      // Everything from this character to the end goes, so typing in the middle of a full text
      // pushes characters off its end.
      data->DeleteChars(static_cast<int>(start), data->BufTextLen - static_cast<int>(start));
      break;
    }
    bytes += n;
  }
  return 0;
}

// What FieldCallback needs. UiFrame builds it on its stack for each InputText call, which runs the
// callback before it returns.
struct FieldCallbackData {
  SdlUi* ui;
  int limit;
};

// The text field: replaces the text when the engine set it, keeps the limit.
int FieldCallback(ImGuiInputTextCallbackData* data) {
  auto* d = static_cast<FieldCallbackData*>(data->UserData);
  // While a field is being edited ImGui works on its own copy of the text, so a change to
  // field_text alone would be overwritten. The replacement has to go through the callback's
  // buffer.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && d->ui->field_set_pending) {
    d->ui->field_set_pending = false;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, d->ui->field_set_text.c_str());
    return 0;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
    int limit = d->limit;
    // LimitBytes expects UserData to point at an int, so it is swapped for the call and put back
    // afterwards.
    void* saved = data->UserData;
    data->UserData = &limit;
    LimitBytes(data);
    data->UserData = saved;
  }
  return 0;
}

// Draws one level of the menu and calls itself for submenus. Chosen ids are only collected here;
// UiFrame queues them once the frame is finished.
void DrawMenuItems(const std::vector<MenuItem>& items, std::vector<int>* chosen) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& it = items[i];
    // The position is part of the ImGui identity, so two items with the same caption in one menu
    // stay separate.
    ImGui::PushID(static_cast<int>(i));
    const std::string label = StripAccessKey(it.label);
    switch (it.type) {
      case MenuItem::Type::Separator:
        ImGui::Separator();
        break;
      case MenuItem::Type::Popup:
        if (ImGui::BeginMenu(label.c_str(), it.enabled)) {
          DrawMenuItems(it.children, chosen);
          ImGui::EndMenu();
        }
        break;
      case MenuItem::Type::Command:
        if (ImGui::MenuItem(label.c_str(), nullptr, it.checked, it.enabled)) chosen->push_back(it.id);
        break;
    }
    ImGui::PopID();
  }
}

// Paints the disc and its mark straight into the window's draw list, which takes no room in the
// layout. The Dummy then reserves the square, and SameLine puts the message text to its right.
void DrawIcon(MsgIcon icon, float size) {
  if (icon == MsgIcon::None) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 c(p.x + size / 2, p.y + size / 2);
  // Information and question share the blue disc and differ only in the mark.
  ImU32 col = IM_COL32(40, 110, 210, 255);
  const char* mark = "i";
  if (icon == MsgIcon::Warning) { col = IM_COL32(230, 170, 20, 255); mark = "!"; }
  if (icon == MsgIcon::Error) { col = IM_COL32(200, 40, 40, 255); mark = "x"; }
  if (icon == MsgIcon::Question) mark = "?";
  dl->AddCircleFilled(c, size / 2, col, 32);
  const ImVec2 ts = ImGui::CalcTextSize(mark);
  dl->AddText(ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), IM_COL32(255, 255, 255, 255), mark);
  ImGui::Dummy(ImVec2(size, size));
  ImGui::SameLine();
}

}  // namespace

// Collects the characters the atlas must hold. A new one only marks the atlas as outdated, and
// UiFrame rebuilds it before the next frame, so text must be noted before it is drawn or its
// characters are missing.
void SdlUi::NoteText(const std::string& utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    const uint32_t cp = NextCodePoint(utf8, &i);
    // Control characters have no glyph, and the ranges given to ImGui are 16 bits wide, so
    // characters above 0xFFFF cannot be listed.
    if (cp < 0x20 || cp > 0xFFFF) continue;
    if (glyphs.insert(cp).second) glyphs_dirty = true;
  }
}

// Goes through the submenus too, so that opening one later does not need a rebuild of the atlas.
void SdlUi::NoteMenu(const std::vector<MenuItem>& items) {
  for (const MenuItem& it : items) {
    NoteText(it.label);
    NoteMenu(it.children);
  }
}

// The interface starts with its first use (a menu bar, a dialog, a box over
// the shown window), so a window that never shows one never loads the font.
// Without it the game still runs: menus and dialogs are then missing and
// message boxes fall back to SDL's own.
bool SdlHost::UiInit() {
  // Cheap to call again: every entry point that may need the interface calls this first, and a
  // running one returns at once. Before Open it just fails, without blocking a later try.
  if (ui_ && ui_->ready) return true;
  if (!open_ || !window_ || !renderer_ || ui_failed_) return false;
  ui_ = std::make_unique<SdlUi>();
  SdlUi& ui = *ui_;
  IMGUI_CHECKVERSION();
  ui.ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini in the game folder
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the game owns the pointer
  io.BackendPlatformName = "torvellan-sdl";
  io.SetClipboardTextFn = SetClipboard;
  io.GetClipboardTextFn = GetClipboard;
  io.ImeSetInputScreenPosFn = ImeSetInputPos;
  g_ime_host = this;
  // ImGui looks keys up by index in KeysDown. The indices are SDL scancodes, the same ones UiFrame
  // uses when it stores key changes.
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;

  // The interface follows the display's density: 2x on a display of about
  // 192 dots per inch and more (a 4K desktop monitor).
  float scale = 1.0f;
  // SDL reports failure with a negative index; the first display is used then.
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  float ddpi = 0, hdpi = 0, vdpi = 0;
  if (SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0) {
    // Taking off 0.25 before rounding keeps medium densities at 1x: 144 dpi gives 1.5 - 0.25 =
    // 1.25, so 1, while 192 dpi gives 1.75, so 2.
    scale = std::max(1.0f, std::round(hdpi / 96.0f - 0.25f));
  }
  SDL_Rect bounds;
  // Some displays report no density or a wrong one. A picture height of 2000 or more, such as
  // 2160, is taken as dense enough for at least 2x.
  if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.h >= 2000) scale = std::max(scale, 2.0f);
  float ox = 1, oy = 1;
  OutputScale(&ox, &oy);
  // ImGui draws in output pixels here, so the factor between window points and output pixels is
  // multiplied in.
  ui.ui_scale = std::min(scale, 4.0f) * oy;
  // The size is the line height (ascender to descender): an em of about
  // 12.5 pixels in the CJK faces at 1x, like a 9 point system font, so the
  // ten items of the usual menu fit a 640 pixel wide window.
  ui.font_px = std::round(18.0f * ui.ui_scale);

  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.DisplaySafeAreaPadding = ImVec2(0, 0);
  style.WindowRounding = 3;
  style.FrameRounding = 2;
  // Scales the paddings and roundings set above together with ImGui's defaults, so it has to come
  // after them. A second call would scale them again.
  style.ScaleAllSizes(ui.ui_scale);

  if (FindUiFont(&ui.font_path, &ui.font_index)) {
    std::ifstream in(ui.font_path, std::ios::binary);
    ui.font_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Also true when a font was found but its file could not be read. UiBuildFonts then uses ImGui's
  // built-in font.
  if (ui.font_data.empty()) {
    std::fprintf(stderr, "torvellan: no CJK font for the menu and dialogs; they show Latin letters only\n");
  }
  // The kanji are not in these ranges. They enter the atlas through NoteText as texts use them,
  // which keeps the texture small.
  for (const auto& r : kBaseRanges) {
    for (uint32_t c = r[0]; c <= r[1]; ++c) ui.glyphs.insert(c);
  }
  ui.glyphs_dirty = true;
  // Dropping ui_ makes the other interface methods treat it as absent, and ui_failed_ stops each
  // later menu or dialog call from trying and printing the message again.
  if (!ImGui_ImplSDLRenderer_Init(renderer_)) {
    ImGui::DestroyContext(ui.ctx);
    ui_.reset();
    ui_failed_ = true;
    std::fprintf(stderr, "torvellan: cannot start the menu and dialog interface\n");
    return false;
  }
  UiBuildFonts();
  // A first estimate for the time before the bar is drawn, 18 + 2 * 3 = 24 pixels at 1x. UiFrame
  // replaces it with the measured height.
  ui.bar_px = std::ceil(ui.font_px + 2 * style.FramePadding.y);
  // The first frame measures its time step from here, not from the start of the counter.
  ui.last_counter = SDL_GetPerformanceCounter();
  ui.ready = true;
  return true;
}

// Has to run while the renderer still exists, since the backend frees its font texture. The
// backend goes before the context, which holds its data. Calling it without an interface does
// nothing.
void SdlHost::UiShutdown() {
  if (!ui_) return;
  if (ui_->ctx) {
    ImGui::SetCurrentContext(ui_->ctx);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui::DestroyContext(ui_->ctx);
  }
  if (g_ime_host == this) g_ime_host = nullptr;
  ui_.reset();
}

// Makes the font atlas from the set of noted characters. ImGui must not be between NewFrame and
// Render, because clearing the atlas destroys the font in use; UiFrame therefore calls this before
// it starts a frame.
void SdlHost::UiBuildFonts() {
  SdlUi& ui = *ui_;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  ui.ranges.clear();
  // Joins neighbouring characters into first and last pairs, which relies on the set being in
  // ascending order. The characters 41, 42, 43 and 50 (hex) become the pairs 41-43 and 50-50.
  for (auto it = ui.glyphs.begin(); it != ui.glyphs.end();) {
    const uint32_t first = *it;
    uint32_t last = first;
    ++it;
    while (it != ui.glyphs.end() && *it == last + 1) last = *it++;
    ui.ranges.push_back(static_cast<uint16_t>(first));
    ui.ranges.push_back(static_cast<uint16_t>(last));
  }
  // ImGui reads the pairs up to a zero. The list is a member because ImGui keeps only the pointer
  // to it until the atlas is built.
  ui.ranges.push_back(0);
  if (!ui.font_data.empty()) {
    ImFontConfig cfg;
    // The font bytes stay in font_data and are used again by each rebuild; ImGui would otherwise
    // free memory that belongs to the vector.
    cfg.FontDataOwnedByAtlas = false;
    cfg.FontNo = ui.font_index;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    io.Fonts->AddFontFromMemoryTTF(ui.font_data.data(), static_cast<int>(ui.font_data.size()),
                                   ui.font_px, &cfg, reinterpret_cast<const ImWchar*>(ui.ranges.data()));
  } else {
    ImFontConfig cfg;
    cfg.SizePixels = ui.font_px;
    io.Fonts->AddFontDefault(&cfg);
  }
  io.Fonts->Build();
  ImGui_ImplSDLRenderer_DestroyFontsTexture();  // made again by the next frame
  ui.glyphs_dirty = false;
}

// Waiting input and frames still owed count as well, so a click or a layer that just closed gets
// its frames even when nothing else is visible.
bool SdlHost::UiActive() const {
  if (!ui_ || !ui_->ready) return false;
  const SdlUi& ui = *ui_;
  return ui.has_menu || !ui.modals.empty() || ui.field_active || ui.debug_shown ||
         !ui.pending.empty() || ui.settle > 0;
}

// Takes window coordinates and compares them with what the last frame drew. Wherever it says true,
// the pointer belongs to the interface and not to the game.
bool SdlHost::UiTakesMouse(int wx, int wy) const {
  if (!ui_ || !ui_->ready) return false;
  const SdlUi& ui = *ui_;
  // A modal layer takes the mouse everywhere, and so does an open menu, which must see a click
  // beside it in order to close.
  if (!ui.modals.empty() || ui.popup_open) return true;
  float ox = 1, oy = 1;
  OutputScale(&ox, &oy);
  const int px = static_cast<int>(wx * ox), py = static_cast<int>(wy * oy);
  if (ui.has_menu) {
    // In a window the bar is measured in window points, in full screen in output pixels, hence wy
    // here and py below.
    if (!fullscreen_ && wy < MenuBarHeight()) return true;
    if (fullscreen_ && ui.fs_bar_shown && py < ui.bar_px) return true;
  }
  auto inside = [&](const SDL_Rect& r) {
    return px >= r.x && py >= r.y && px < r.x + r.w && py < r.y + r.h;
  };
  if (ui.debug_shown && inside(ui.debug_rect)) return true;
  if (ui.field_active && inside(ui.field_rect)) return true;
  return false;
}

bool SdlHost::UiTakesKeyboard() const {
  if (!ui_ || !ui_->ready) return false;
  const SdlUi& ui = *ui_;
  // The debug window can stay open beside a running game, so it takes keys only when ImGui asked
  // for the keyboard in the last frame.
  return !ui.modals.empty() || ui.field_active || (ui.debug_shown && ui.want_keyboard);
}

// Only stores the event; UiFrame applies it later. Text is noted right away so that its glyphs are
// in the atlas when the characters first appear.
void SdlHost::UiFeed(const SDL_Event& e) {
  if (!ui_ || !ui_->ready) return;
  SdlUi& ui = *ui_;
  if (e.type == SDL_TEXTINPUT) {
    ui.NoteText(e.text.text);
    // Committed text ends the composition, so its preview must not be drawn any longer.
    ui.preedit.clear();
  } else if (e.type == SDL_TEXTEDITING) {
    ui.preedit = e.edit.text;
    ui.NoteText(ui.preedit);
  }
  ui.pending.push_back(e);
  // Two more frames are drawn once the queue is empty, because ImGui may need a frame to lay out
  // what the input changed.
  ui.settle = 2;
}

float SdlHost::UiFontPixels() const { return ui_ && ui_->ready ? ui_->font_px : 0.0f; }

void SdlHost::PumpUi() {
  if (!ui_ || !ui_->ready) return;
  // Each Redraw normally uses up one button or key change. A queued press and release take two
  // frames, and the second also counts settle down to 1, so a third ends the loop. The limit of 64
  // keeps it from spinning when redrawing makes no progress.
  for (int guard = 0; guard < 64 && (!ui_->pending.empty() || ui_->settle > 0); ++guard) Redraw();
  // New debug text alone is drawn at most about 30 times a second, so an engine that traces each
  // step is not slowed to one frame per line.
  if (ui_->debug_dirty && ui_->debug_shown && SDL_GetTicks64() - ui_->last_frame_ms >= 33) Redraw();
}

void SdlHost::UiFrame() {
  if (!ui_ || !ui_->ready) return;
  SdlUi& ui = *ui_;
  ImGui::SetCurrentContext(ui.ctx);
  // Must come before NewFrame: the atlas cannot change while a frame is being built.
  if (ui.glyphs_dirty) UiBuildFonts();
  ImGuiIO& io = ImGui::GetIO();
  float ox = 1, oy = 1;
  OutputScale(&ox, &oy);

  // Input up to the first button or key change goes into this frame. A
  // press waits for one frame after the layout changed (the bar of the full
  // screen just appeared), so that it lands on what is drawn.
  const bool layout_changed = ui.bar_drawn != (ui.has_menu && (!fullscreen_ || ui.fs_bar_shown));
  while (!ui.pending.empty()) {
    const SDL_Event e = ui.pending.front();
    if (layout_changed && e.type == SDL_MOUSEBUTTONDOWN) break;
    // Removed only after the test above, so a press that has to wait stays at the front and keeps
    // its place before later events.
    ui.pending.pop_front();
    bool change = false;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        // SDL gives window coordinates; everything in the interface is in output pixels.
        io.MousePos = ImVec2(e.motion.x * ox, e.motion.y * oy);
        // A drag is seen move by move, so its last place counts before the release.
        change = io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        io.MousePos = ImVec2(e.button.x * ox, e.button.y * oy);
        // Buttons other than left and right are all treated as the middle one.
        const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        change = io.MouseDown[b] != down;
        io.MouseDown[b] = down;
        break;
      }
      case SDL_MOUSEWHEEL:
        // Added up, since several wheel steps can go into one frame. A flipped wheel reports the
        // opposite sign.
        io.MouseWheel += static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Synthetic key events may carry only the key symbol, so the scancode is worked out from
        // it.
        const SDL_Scancode sc = e.key.keysym.scancode != SDL_SCANCODE_UNKNOWN
                                    ? e.key.keysym.scancode
                                    : SDL_GetScancodeFromKey(e.key.keysym.sym);
        const bool down = e.type == SDL_KEYDOWN;
        // KeysDown has 512 entries, and scancode 0 means unknown.
        if (sc > 0 && sc < 512) {
          change = io.KeysDown[sc] != down;
          io.KeysDown[sc] = down;
        }
        const Uint16 mod = e.key.keysym.mod;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
        break;
      }
      case SDL_TEXTINPUT:
        io.AddInputCharactersUTF8(e.text.text);
        break;
      case SDL_WINDOWEVENT:
        // ImGui reads this position as no mouse at all, so nothing stays highlighted when the
        // pointer leaves the window.
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // The releases of held keys go to another window after the focus is lost. Without this
          // the keys would stay down for ImGui.
          std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
          io.KeyShift = io.KeyCtrl = io.KeyAlt = io.KeySuper = false;
        }
        break;
      default:
        break;
    }
    if (change) break;
  }
  // Frames that still have input waiting do not count, so the owed frames come after the last
  // event.
  if (ui.pending.empty() && ui.settle > 0) --ui.settle;

  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  // The display size is given in output pixels, matching the scaled pointer positions, so the
  // framebuffer scale stays 1.
  io.DisplaySize = ImVec2(static_cast<float>(ow), static_cast<float>(oh));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  const Uint64 now = SDL_GetPerformanceCounter();
  // ImGui needs a time step above zero, and two frames can follow each other within the counter's
  // resolution.
  io.DeltaTime = std::max(1e-4f, static_cast<float>(now - ui.last_counter) /
                                     static_cast<float>(SDL_GetPerformanceFrequency()));
  ui.last_counter = now;

  // ModalPump and PumpUi pace their idle frames by this time.
  ui.last_frame_ms = SDL_GetTicks64();
  ui.debug_dirty = false;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui::NewFrame();
  const bool modal = !ui.modals.empty();
  const Rect pic = PictureArea();
  const ImVec2 pic_centre(pic.x + pic.w * 0.5f, pic.y + pic.h * 0.5f);

  // Menu bar.
  std::vector<int> chosen;
  ui.popup_open = false;
  // Remembered so that the next frame can tell whether the bar appeared or went away since this
  // one.
  ui.bar_drawn = ui.has_menu && (!fullscreen_ || ui.fs_bar_shown);
  if (ui.bar_drawn) {
    ImGui::BeginDisabled(modal);
    // Narrower gaps than ImGui's own: the ten items of the usual menu fit a
    // 640 pixel wide window.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f * ui.ui_scale, 4.0f * ui.ui_scale));
    if (ImGui::BeginMainMenuBar()) {
      DrawMenuItems(ui.menu.items, &chosen);
      // The true height, which in full screen also decides how far down UiTakesMouse claims the
      // pointer.
      ui.bar_px = ImGui::GetWindowHeight();
      ImGui::EndMainMenuBar();
    }
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    ui.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
  }

  // Debug window.
  if (ui.debug_shown) {
    ImGui::BeginDisabled(modal);
    // Place and size apply only when the window first appears; afterwards it stays where the
    // player moved it.
    ImGui::SetNextWindowPos(ImVec2(pic.x + 8.0f * ui.ui_scale, pic.y + pic.h * 0.55f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(pic.w * 0.6f, pic.h * 0.4f), ImGuiCond_FirstUseEver);
    bool open = true;
    // The part after ### alone is the window's identity, so the visible title can change without
    // losing its place.
    if (ImGui::Begin("デバッグウィンドウ###debug", &open, ImGuiWindowFlags_NoCollapse)) {
      ImGui::Checkbox("ステップ実行", &ui.debug_step);
      ImGui::BeginChild("trace", ImVec2(0, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
      ImGui::TextUnformatted(ui.debug_text.c_str());
      // Scrolls to the end only after new text came in, so the player can scroll back in between.
      if (ui.debug_scroll) {
        ImGui::SetScrollHereY(1.0f);
        ui.debug_scroll = false;
      }
      ImGui::EndChild();
    }
    const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
    // Kept for UiTakesMouse, which decides about events that arrive between frames.
    ui.debug_rect = SDL_Rect{static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(s.x), static_cast<int>(s.y)};
    ImGui::End();
    ImGui::EndDisabled();
    if (!open) ui.debug_shown = false;  // the close box: tracing stops when the engine asks next
  }

  // Text field over the picture.
  if (ui.field_active) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // These are the centres of the field's first and last pixel, so half a scaled pixel is added
    // on each side. At 2x, with the picture at 0, x 10 and width 100 give centres 21 and 219,
    // hence a field from 20 with a width of 200.
    ScreenToArea(pic, screen_w_, screen_h_, ui.field.x, ui.field.y, &x0, &y0);
    ScreenToArea(pic, screen_w_, screen_h_, ui.field.x + ui.field.width - 1,
                 ui.field.y + ui.field.height - 1, &x1, &y1);
    const float scale_y = static_cast<float>(pic.h) / std::max(1, screen_h_);
    const float half = scale_y * 0.5f;
    const ImVec2 pos(x0 - half, y0 - half);
    const ImVec2 size(std::max(1.0f, x1 - x0 + 2 * half), std::max(1.0f, y1 - y0 + 2 * half));
    ui.field_rect = SDL_Rect{static_cast<int>(pos.x), static_cast<int>(pos.y), static_cast<int>(size.x),
                             static_cast<int>(size.y)};
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
    // The wanted height is in screen pixels and is scaled with the picture. A height of 16 at 2x
    // asks for 32 pixels, and the atlas font is stretched by 32 / its own size.
    const float want_px = (ui.field.font_height > 0 ? ui.field.font_height : 16) * scale_y;
    const float font_scale = std::max(0.3f, want_px / ImGui::GetFontSize());
    // Half of the height left over goes above the text, which centres it in the field.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(2.0f, std::max(0.0f, (size.y - want_px) * 0.5f)));
    ImGui::Begin("##textfield", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
    ImGui::SetWindowFontScale(font_scale);
    // Under a modal layer the request is kept, so the field gets the focus back when the layer
    // closes.
    if (ui.field_focus && !modal) {
      ImGui::SetKeyboardFocusHere();
      ui.field_focus = false;
    }
    ImGui::SetNextItemWidth(size.x);
    FieldCallbackData cb{&ui, ui.field.max_bytes};
    ImGui::BeginDisabled(modal);
    ImGui::InputText("##field", &ui.field_text,
                     ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackEdit,
                     FieldCallback, &cb);
    ImGui::EndDisabled();
    // Asks again for the next frame. Not while the left button is down, because taking the focus
    // would break off a press on another part of the interface.
    if (!ImGui::IsItemActive() && !modal && ui.field_end == TextFieldEnd::None &&
        !ImGui::IsMouseDown(0)) {
      ui.field_focus = true;  // the field keeps the focus until the input ends
    }
    ImGui::End();
    // Matches the five PushStyleVar calls above; ImGui requires equal numbers.
    ImGui::PopStyleVar(5);
  }

  // Modal layers.
  for (size_t m = 0; m < ui.modals.size(); ++m) {
    UiModal& md = *ui.modals[m];
    const bool top = m + 1 == ui.modals.size();
    ImGui::BeginDisabled(!top);
    if (md.first_frame || top) {
      // The pivot of one half puts the window's middle, not its corner, on the centre of the
      // picture. Later frames leave it where the player drags it.
      if (md.first_frame) ImGui::SetNextWindowPos(pic_centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (md.first_frame) ImGui::SetNextWindowFocus();
    char id[32];
    // The serial number is the window's identity, so two boxes with the same title do not share
    // ImGui's remembered state.
    std::snprintf(id, sizeof id, "###modal%d", md.serial);
    const std::string title = (md.is_message ? md.title : md.spec->title) + id;
    bool open = true;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (md.is_message || md.spec->width <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (!md.is_message && md.spec->width > 0) {
      ImGui::SetNextWindowSize(ImVec2(md.spec->width * ui.ui_scale,
                                      md.spec->height > 0 ? md.spec->height * ui.ui_scale : 0),
                               ImGuiCond_Appearing);
    }
    if (ImGui::Begin(title.c_str(), &open, flags)) {
      if (md.is_message) {
        const float icon = ImGui::GetFontSize() * 2;
        ImGui::BeginGroup();
        DrawIcon(md.msg_icon, icon);
        ImGui::PushTextWrapPos(std::max(pic.w * 0.8f, 300.0f * ui.ui_scale));
        ImGui::TextUnformatted(md.text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        ImGui::Spacing();
        const float bw = 80.0f * ui.ui_scale;
        // A click only records the answer. The loop in UiMessageBox sees done after the frame is
        // complete.
        auto button = [&](const char* label, MsgAnswer a) {
          if (ImGui::Button(label, ImVec2(bw, 0))) {
            md.answer = a;
            md.done = true;
          }
        };
        const int n = md.msg_kind == MsgKind::Ok ? 1 : 2;
        // Two buttons at 1x take 2 * 80 plus a gap of 8, so 168 pixels. Half of what is left goes
        // in front of them; a box narrower than that keeps them at the left.
        const float total = n * bw + (n - 1) * ImGui::GetStyle().ItemSpacing.x;
        const float avail = ImGui::GetContentRegionAvail().x;
        if (avail > total) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - total) * 0.5f);
        if (md.msg_kind == MsgKind::Ok) {
          button("OK", MsgAnswer::Ok);
        } else if (md.msg_kind == MsgKind::YesNo) {
          button("Yes", MsgAnswer::Yes);
          ImGui::SameLine();
          button("No", MsgAnswer::No);
        } else {
          button("OK", MsgAnswer::Ok);
          ImGui::SameLine();
          button("Cancel", MsgAnswer::Cancel);
        }
      } else {
        // The controls edit the caller's spec directly. Changes and presses are only listed by id
        // here, and RunDialog calls the handlers after the frame, when they may change the spec or
        // open another dialog.
        DialogSpec& spec = *md.spec;
        int last_row = 0;
        for (size_t i = 0; i < spec.controls.size(); ++i) {
          DialogControl& c = spec.controls[i];
          // Controls following each other with the same row number share a line. Row 0 means no
          // row, so such controls start a new line each.
          if (i > 0 && c.row != 0 && c.row == last_row) ImGui::SameLine();
          last_row = c.row;
          ImGui::PushID(static_cast<int>(i));
          ImGui::BeginDisabled(!c.enabled);
          if (md.first_frame && spec.focus_id != 0 && c.id == spec.focus_id &&
              (c.kind == DialogControl::Kind::Edit || c.kind == DialogControl::Kind::Choice)) {
            ImGui::SetKeyboardFocusHere();
          }
          const float cw = c.width > 0 ? c.width * ui.ui_scale : 0.0f;
          const float ch = c.height > 0 ? c.height * ui.ui_scale : 0.0f;
          switch (c.kind) {
            case DialogControl::Kind::Label:
              if (cw > 0) {
                ImGui::BeginChild("label", ImVec2(cw, ch > 0 ? ch : ImGui::GetFrameHeight()), false,
                                  ImGuiWindowFlags_NoScrollbar);
                ImGui::TextWrapped("%s", c.text.c_str());
                ImGui::EndChild();
              } else {
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(c.text.c_str());
              }
              break;
            case DialogControl::Kind::Slider: {
              bool moved = false;
              if (c.vertical) {
                // Window trackbars have the minimum at the top.
                ImGui::BeginGroup();
                // As wide as its caption under it, so that neighbours keep apart.
                const float text_w = c.text.empty() ? 0.0f : ImGui::CalcTextSize(c.text.c_str()).x;
                const ImVec2 sz(cw > 0 ? cw : std::max(28.0f * ui.ui_scale, text_w),
                                ch > 0 ? ch : 150.0f * ui.ui_scale);
                // ImGui puts the maximum at the top, so the value is mirrored before drawing and
                // back afterwards. With a range of 0 to 100, a value of 30 is shown as 70, and
                // dragging to 90 stores 10.
                int shown = c.min + c.max - c.value;
                if (ImGui::VSliderInt("##v", sz, &shown, std::min(c.min, c.max), std::max(c.min, c.max), "")) {
                  c.value = c.min + c.max - shown;
                  moved = true;
                }
                if (!c.text.empty()) {
                  const float tw = ImGui::CalcTextSize(c.text.c_str()).x;
                  if (tw < sz.x) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (sz.x - tw) * 0.5f);
                  ImGui::TextUnformatted(c.text.c_str());
                }
                ImGui::EndGroup();
              } else {
                ImGui::SetNextItemWidth(cw > 0 ? cw : 240.0f * ui.ui_scale);
                moved = ImGui::SliderInt("##h", &c.value, std::min(c.min, c.max), std::max(c.min, c.max), "");
                if (!c.text.empty()) {
                  ImGui::SameLine();
                  ImGui::TextUnformatted(c.text.c_str());
                }
              }
              if (moved) md.changed.push_back(c.id);
              break;
            }
            case DialogControl::Kind::Edit: {
              ImGui::SetNextItemWidth(cw > 0 ? cw : 280.0f * ui.ui_scale);
              int limit = c.max_bytes;
              if (ImGui::InputText("##e", &c.text, ImGuiInputTextFlags_CallbackEdit, LimitBytes, &limit)) {
                md.changed.push_back(c.id);
              }
              break;
            }
            case DialogControl::Kind::Choice: {
              ImGui::SetNextItemWidth(cw > 0 ? cw : 200.0f * ui.ui_scale);
              // A value outside the list, such as -1, shows an empty box instead of reading past
              // the choices.
              const char* preview = (c.value >= 0 && c.value < static_cast<int>(c.choices.size()))
                                        ? c.choices[static_cast<size_t>(c.value)].c_str()
                                        : "";
              if (ImGui::BeginCombo("##c", preview)) {
                for (size_t k = 0; k < c.choices.size(); ++k) {
                  const bool sel = static_cast<int>(k) == c.value;
                  if (ImGui::Selectable(c.choices[k].c_str(), sel)) {
                    c.value = static_cast<int>(k);
                    // Reported even when the entry already chosen is picked again.
                    md.changed.push_back(c.id);
                  }
                  if (sel) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
              }
              break;
            }
            case DialogControl::Kind::Button:
              if (ImGui::Button(c.text.c_str(), ImVec2(cw > 0 ? cw : std::max(80.0f * ui.ui_scale,
                                                                                ImGui::CalcTextSize(c.text.c_str()).x + 16 * ui.ui_scale),
                                                        ch))) {
                md.pressed.push_back(c.id);
              }
              break;
          }
          ImGui::EndDisabled();
          ImGui::PopID();
        }
      }
    }
    // ImGui wants End after each Begin, also when Begin returned false and the content was
    // skipped.
    ImGui::End();
    ImGui::EndDisabled();
    // The close box gives the same result as Escape in UiKey: No, Cancel, or OK when that is the
    // only button. A dialog gets kDialogEscape and its handler decides.
    if (!open && top) {
      if (md.is_message) {
        md.answer = md.msg_kind == MsgKind::YesNo ? MsgAnswer::No
                    : md.msg_kind == MsgKind::OkCancel ? MsgAnswer::Cancel
                                                       : MsgAnswer::Ok;
        md.done = true;
      } else {
        md.pressed.push_back(kDialogEscape);
      }
    }
    md.first_frame = false;
  }

  // The composition of the input method, at the caret.
  if (!ui.preedit.empty() && (modal || ui.field_active)) {
    // ImGui receives only committed text, so the unfinished composition is drawn here on top of
    // everything, underlined, at the caret last reported to ImeSetInputPos.
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImVec2 ts = ImGui::CalcTextSize(ui.preedit.c_str());
    const ImVec2 p(static_cast<float>(g_ime_x), static_cast<float>(g_ime_y));
    dl->AddRectFilled(ImVec2(p.x, p.y), ImVec2(p.x + ts.x + 4, p.y + ts.y + 2), IM_COL32(255, 255, 240, 255));
    dl->AddText(ImVec2(p.x + 2, p.y + 1), IM_COL32(0, 0, 0, 255), ui.preedit.c_str());
    dl->AddLine(ImVec2(p.x + 2, p.y + ts.y + 1), ImVec2(p.x + ts.x + 2, p.y + ts.y + 1), IM_COL32(0, 0, 0, 255));
  }

  ImGui::Render();
  // Known only after the frame; UiTakesKeyboard uses it for the events that follow.
  ui.want_keyboard = io.WantCaptureKeyboard;
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  // The commands join the host's event queue like translated input, with the current pointer
  // position, and the game takes them through PollEvent.
  for (int id : chosen) {
    HostEvent ev;
    ev.kind = EventKind::Menu;
    ev.menu_id = id;
    ev.x = pointer_x_;
    ev.y = pointer_y_;
    Queue(ev);
  }
}

}  // namespace tvl

// ---- The Host's user-interface calls ---------------------------------------

namespace tvl {

namespace {

// Takes a modal layer off the stack however its loop ends (a handler may
// throw the engine's error or the shutdown signal).
struct ModalScope {
  // Neither pointer is owned. The UiModal lives on the stack of the method that runs the loop, so
  // it must leave the list before that method returns.
  SdlUi* ui;
  UiModal* md;
  ModalScope(SdlUi* u, UiModal* m) : ui(u), md(m) { ui->modals.push_back(md); }
  ~ModalScope() {
    // Searches for its own layer instead of removing the last one, so it cannot take away another.
    auto it = std::find(ui->modals.begin(), ui->modals.end(), md);
    if (it != ui->modals.end()) ui->modals.erase(it);
    // The frames without the layer are still to be drawn.
    ui->settle = 2;
  }
};

// Empties the list before its ids are handled. A handler that runs a dialog of its own causes more
// frames, and these must not change the list the caller is looping over.
std::vector<int> TakeAll(std::vector<int>* v) {
  std::vector<int> out;
  out.swap(*v);
  return out;
}

// RunDialog repeats this on each turn, because handlers may put new texts into the spec.
// Characters already noted cost no rebuild.
void NoteDialog(SdlUi* ui, const DialogSpec& spec) {
  ui->NoteText(spec.title);
  for (const DialogControl& c : spec.controls) {
    ui->NoteText(c.text);
    for (const std::string& s : c.choices) ui->NoteText(s);
  }
}

}  // namespace

void SdlHost::SetMenuBar(const MenuBar* bar) {
  // Taking away a bar that was never set must not start the interface and load its font.
  if (!bar && !ui_) return;
  if (!UiInit()) return;
  SdlUi& ui = *ui_;
  const int before = MenuBarHeight();
  if (bar) {
    ui.menu = *bar;
    ui.has_menu = true;
    ui.NoteMenu(ui.menu.items);
  } else {
    ui.menu.items.clear();
    ui.has_menu = false;
    // Without a bar no menu can be open. A leftover true would make UiTakesMouse claim all clicks
    // until the next frame.
    ui.popup_open = false;
  }
  if (MenuBarHeight() != before && window_ && !fullscreen_) {
    // The window grows by the bar, so the picture keeps its size.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // With a bar of 24 points a window 480 high becomes 504, and removing the bar makes it 480
    // again.
    SDL_SetWindowSize(window_, ww, std::max(1, wh + MenuBarHeight() - before));
    if (!shown_) {
      // Growing the hidden window moved its middle, so it is centred again. Once shown, it stays
      // where the player put it.
      int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                            SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
  }
  ui.settle = 2;
  if (shown_) Redraw();
}

// One turn of a modal loop: waits up to 10 ms for input, translates all that has arrived, then
// draws if needed. The short wait keeps the caller's timer and the shutdown check running without
// input.
void SdlHost::ModalPump() {
  SDL_Event e;
  bool input = false;
  if (SDL_WaitEventTimeout(&e, 10)) {
    input = true;
    Translate(e);
    while (SDL_PollEvent(&e)) Translate(e);
  }
  // The shutdown signal may leave the loop from here as an exception; ModalScope then takes the
  // layer off the list.
  CheckShutdownSignal();
  // Frames while something happens, else about 30 a second (the caret blinks).
  if (input || !ui_->pending.empty() || ui_->settle > 0 || SDL_GetTicks64() - ui_->last_frame_ms >= 33) {
    Redraw();
  }
}

// Blocks until a button handler accepts or the window closes. Dialogs may be nested: a handler can
// call this again, and its layer goes on top of this one.
void SdlHost::RunDialog(DialogSpec& spec, const DialogHandlers& handlers) {
  // Without the interface the base class handles the dialog.
  if (!UiInit()) {
    Host::RunDialog(spec, handlers);
    return;
  }
  UiModal md;
  md.spec = &spec;
  md.handlers = &handlers;
  md.serial = ++ui_->modal_serial;
  NoteDialog(ui_.get(), spec);
  ModalScope scope(ui_.get(), &md);
  if (!shown_) Show();
  Uint64 last_timer = SDL_GetTicks64();
  // open_ is tested too, so a closed host does not leave the loop waiting for a button nobody can
  // press.
  while (!md.done && open_) {
    ModalPump();
    for (int id : TakeAll(&md.changed)) {
      if (handlers.on_change) handlers.on_change(spec, id);
    }
    for (int id : TakeAll(&md.pressed)) {
      // A handler that returns false keeps the dialog open, for example after a button that only
      // resets values. Without a handler any press closes it, and presses listed after the closing
      // one are dropped.
      if (!handlers.on_button || handlers.on_button(spec, id)) {
        md.done = true;
        break;
      }
    }
    NoteDialog(ui_.get(), spec);
    const Uint64 now = SDL_GetTicks64();
    // Counted from the last call, so after a long pause there is one call and not a burst to catch
    // up.
    if (now - last_timer >= 30) {
      last_timer = now;
      if (handlers.on_timer && !md.done) handlers.on_timer();
    }
  }
}

// Needs a running interface, since ui_ is used without a test. If the host closes before a button
// is pressed, the initial answer of UiModal is returned.
MsgAnswer SdlHost::UiMessageBox(const std::string& title, const std::string& text, MsgKind kind,
                                MsgIcon icon) {
  UiModal md;
  md.is_message = true;
  md.title = title;
  md.text = text;
  md.msg_kind = kind;
  md.msg_icon = icon;
  md.serial = ++ui_->modal_serial;
  ui_->NoteText(title);
  ui_->NoteText(text);
  ModalScope scope(ui_.get(), &md);
  while (!md.done && open_) ModalPump();
  return md.answer;
}

bool SdlHost::BeginTextField(const TextFieldSpec& spec) {
  if (!UiInit()) return false;
  SdlUi& ui = *ui_;
  ui.field = spec;
  ui.field_text = spec.text;
  ui.field_set_pending = true;  // an edit left active before takes the new text too
  ui.field_set_text = spec.text;
  // An end left over from an earlier field must not finish this one at once.
  ui.field_end = TextFieldEnd::None;
  ui.field_active = true;
  ui.field_focus = true;
  ui.NoteText(spec.text);
  ui.settle = 2;
  Redraw();
  return true;
}

// Called again and again by the engine while the field is open. Without a field it reports Escape,
// so a loop waiting for the end cannot hang.
TextFieldEnd SdlHost::PollTextField(std::string* text) {
  if (!ui_ || !ui_->field_active) {
    if (text && ui_) *text = ui_->field_text;
    return TextFieldEnd::Escape;
  }
  // First the waiting SDL events are translated, then frames apply them to the text. Reading the
  // text earlier would miss what was just typed.
  Drain();
  PumpUi();
  if (text) *text = ui_->field_text;
  const TextFieldEnd end = ui_->field_end;
  // Each end is reported once. The field itself stays open until EndTextField.
  ui_->field_end = TextFieldEnd::None;
  return end;
}

// Sets both the string and the pending replacement: the string counts while the field is not being
// edited, the replacement reaches an edit in progress through FieldCallback.
void SdlHost::SetTextFieldText(const std::string& text) {
  if (!ui_) return;
  ui_->field_text = text;
  ui_->field_set_text = text;
  ui_->field_set_pending = true;
  ui_->NoteText(text);
  ui_->settle = 2;
}

void SdlHost::EndTextField() {
  if (!ui_ || !ui_->field_active) return;
  ui_->field_active = false;
  // A replacement still waiting belongs to this field and must not reach the next one.
  ui_->field_set_pending = false;
  ui_->preedit.clear();
  ui_->settle = 2;
  Redraw();
}

void SdlHost::ShowDebugWindow(bool shown) {
  if (!shown && !ui_) return;
  if (!UiInit()) return;
  ui_->debug_shown = shown;
  // The two kanji of the check box caption are not in the base ranges.
  ui_->NoteText("デバッグウィンドウステップ実行");
  ui_->settle = 2;
  if (shown_) Redraw();
}

void SdlHost::SetDebugText(const std::string& text) {
  if (!UiInit()) return;
  // Carriage returns are left out, since ImGui breaks lines at the newline alone.
  std::string t;
  t.reserve(text.size());
  for (char c : text) {
    if (c != '\r') t += c;
  }
  ui_->debug_text = std::move(t);
  ui_->NoteText(ui_->debug_text);
  ui_->debug_scroll = true;
  // No frame is drawn here; PumpUi or the next redraw shows the text, so frequent calls stay
  // cheap.
  ui_->debug_dirty = true;
}

// A ticked box counts only while its window is shown, so closing the window also ends stepping.
bool SdlHost::DebugStepChecked() { return ui_ && ui_->debug_shown && ui_->debug_step; }

}  // namespace tvl

namespace tvl {

// Handles the keys that end or answer something before ImGui sees them, and returns true when it
// used the key. Needs a running interface, as ui_ is not tested.
bool SdlHost::UiKey(const SDL_Event& e) {
  SdlUi& ui = *ui_;
  const SDL_Keycode sym = e.key.keysym.sym;
  const bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
  if (!enter && sym != SDLK_ESCAPE && sym != SDLK_TAB) return false;
  if (!ui.preedit.empty()) return false;  // the input method is composing: the key is its own
  // What was typed before the key counts first.
  for (int guard = 0; guard < 64 && !ui.pending.empty(); ++guard) Redraw();
  // Only the top layer is asked, and an open text field below it gets nothing.
  if (!ui.modals.empty()) {
    UiModal& top = *ui.modals.back();
    if (top.is_message) {
      if (sym == SDLK_TAB) return false;
      const bool two = top.msg_kind != MsgKind::Ok;
      // Enter gives the first button's answer, Escape the last one's. With a single button both
      // mean OK.
      if (enter) top.answer = top.msg_kind == MsgKind::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
      else top.answer = !two ? MsgAnswer::Ok : top.msg_kind == MsgKind::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
      top.done = true;
      return true;
    }
    if (sym == SDLK_ESCAPE) {
      top.pressed.push_back(kDialogEscape);
      return true;
    }
    if (enter) {
      // Enter presses the first button, as the default button of a dialog.
      for (const DialogControl& c : top.spec->controls) {
        if (c.kind == DialogControl::Kind::Button && c.enabled) {
          // Goes the same way as a click, so RunDialog calls the same handler for both.
          top.pressed.push_back(c.id);
          break;
        }
      }
      // Used up even when no button is enabled.
      return true;
    }
    return false;
  }
  if (ui.field_active) {
    // Only the kind of end is stored; PollTextField hands it to the engine together with the text.
    // Escape on a filled field just clears it, so it takes a second Escape to end the input.
    if (enter) ui.field_end = TextFieldEnd::Enter;
    else if (sym == SDLK_TAB) ui.field_end = TextFieldEnd::Tab;
    else if (!ui.field_text.empty()) SetTextFieldText("");  // Escape empties the field first
    else ui.field_end = TextFieldEnd::Escape;
    return true;
  }
  return false;
}

}  // namespace tvl
