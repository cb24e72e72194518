// Opens the SDL host's window with a test picture and one piece of its user
// interface (menu bar with a popup open, each dialog kind, a message box, the
// text field, the debug window, full screen), for looking at it under a real
// X server: tvl_ui_showcase MODE [seconds].
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_host.h"

using namespace tvl;

namespace {

// Builds a sample menu bar and a test picture, hands both to an SdlHost, then lets the mode word
// choose which single piece of interface runs until a shared deadline. The menu, text field and
// debug modes run through one polling loop in main, which prints the events it receives and
// repaints on request. Dialogs and the message box take over the calling thread instead, so they
// are ended by an Escape key pushed into SDL's queue. Synthetic mouse events from Push stand in
// for a user in the menu modes.
MenuItem Cmd(const char* label, int id, bool checked = false, bool enabled = true) {
  MenuItem m;
  m.label = label;
  m.id = id;
  m.checked = checked;
  m.enabled = enabled;
  return m;
}
// Takes the children by value and moves them in, so a popup can itself be a child of another
// popup.
MenuItem Pop(const char* label, std::vector<MenuItem> children) {
  MenuItem m;
  m.type = MenuItem::Type::Popup;
  m.label = label;
  m.children = std::move(children);
  return m;
}

// Covers the states a menu has to draw: checked entries, a separator, a disabled entry, a popup
// inside a popup, and commands that sit directly on the bar.
MenuBar DefaultLikeMenu() {
  MenuBar b;
  MenuItem sep;
  sep.type = MenuItem::Type::Separator;
  b.items = {
      Pop("画面", {Cmd("フルスクリーン", 40002), Cmd("ウィンドウ", 40003, true), sep,
                   Cmd("くっきり (整数倍)", 50001, true), Cmd("なめらか", 50002)}),
      Pop("フォント", {Cmd("Noto Sans CJK JP", 0), Cmd("デフォルト", 40004, true)}),
      Pop("表示形式", {Cmd("デフォルト", 40008, true), Cmd("一ページごと", 40007)}),
      Pop("文字速度", {Cmd("低速", 40014), Cmd("普通", 40015, true), Cmd("高速", 40016)}),
      Pop("ボリューム", {Cmd("オン", 40017, true), Cmd("オフ", 40018), Cmd("ボリューム", 40024)}),
      Cmd("選択肢まで進む", 40006),
      Cmd("オートモード", 40019),
      Pop("CD-DA", {Cmd("演奏ドライブ選択", 40020),
                    Pop("CD-DA再生", {Cmd("オン", 40021, true), Cmd("オフ", 40022, false, false)})}),
      Cmd("バージョン情報", 40005),
      Cmd("終了", 40001),
  };
  return b;
}

// The picture has 40-pixel squares in green over a blue ramp running down and a red ramp running
// across. At 640 x 480 that makes 16 x 12 squares.
Surface TestPicture(int w, int h) {
  Surface s;
  s.Create(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = s.Row(y);
    for (int x = 0; x < w; ++x) {
      const bool check = ((x / 40) + (y / 40)) % 2 == 0;
      // The product is taken before the division, as y / h alone would be 0 in integers. With h =
      // 480 the last row gets 120 + 479 * 100 / 480 = 219, so blue stays in byte range and below
      // the white of the frame.
      row[x * 3 + 0] = static_cast<uint8_t>(120 + y * 100 / h);          // blue
      row[x * 3 + 1] = static_cast<uint8_t>(check ? 90 : 60);             // green
      row[x * 3 + 2] = static_cast<uint8_t>(40 + x * 150 / w);            // red
    }
  }
  // A one-pixel white frame shows whether the edges survive the scaling.
  for (int x = 0; x < w; ++x) {
    std::memset(s.Row(0) + x * 3, 255, 3);
    std::memset(s.Row(h - 1) + x * 3, 255, 3);
  }
  for (int y = 0; y < h; ++y) {
    std::memset(s.Row(y), 255, 3);
    std::memset(s.Row(y) + (w - 1) * 3, 255, 3);
  }
  return s;
}

// SDL_Event is a union, so the type decides which member may be filled: motion for a move, button
// for the two click events. SDL_PushEvent copies the event, so the local may go out of scope.
void Push(Uint32 type, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

}  // namespace

// Without arguments this runs the menu mode for 4 seconds. A mode word that matches no branch
// shows the window and returns 0 at once.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "menu";
  // Text that is not a number gives 0, which puts the deadline at the start, so the polling loop
  // does no turns.
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 4;
  SdlHost host;
  std::string error;
  if (!host.Open(640, 480, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  host.SetTitle("Torvellan UI " + mode);
  MenuBar menu = DefaultLikeMenu();
  host.SetMenuBar(&menu);
  const Surface pic = TestPicture(640, 480);
  host.Show();
  host.Present(pic, Rect{0, 0, 640, 480});
  // One deadline, counted from the first picture, serves both the polling loop and the dialog
  // timer.
  const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(seconds) * 1000;
  // Runs until the deadline, a Close event, or a step that returns false. Waiting events are
  // drained before each step, and Close leaves only this loop, so code after the call still runs.
  auto loop = [&](const std::function<bool()>& step) {
    HostEvent ev;
    while (SDL_GetTicks64() < end) {
      while (host.PollEvent(&ev)) {
        if (ev.kind == EventKind::Menu) std::printf("menu %d\n", ev.menu_id);
        if (ev.kind == EventKind::LeftUp) std::printf("click %d,%d\n", ev.x, ev.y);
        if (ev.kind == EventKind::Close) return;
        if (ev.kind == EventKind::Paint) host.Present(pic, Rect{0, 0, 640, 480});
      }
      // An empty std::function is allowed and means that only events are handled, as the debug
      // mode does with nullptr.
      if (step && !step()) return;
      SDL_Delay(10);
    }
  };
  auto timed_out = [&] { return SDL_GetTicks64() >= end; };

  if (mode == "menu" || mode == "full" || mode == "fullsmooth") {
    if (mode != "menu") {
      if (mode == "fullsmooth") host.SetScaleMode(ScaleMode::Smooth);
      host.SetFullScreen(true);
      host.Present(pic, Rect{0, 0, 640, 480});
      SDL_Delay(300);
      Push(SDL_MOUSEMOTION, 30, 5);  // the bar appears at the top edge
    }
    int frames = 0;
    loop([&] {
      // Each turn sleeps 10 ms, so the click comes after roughly 0.8 s and a run of 0 seconds
      // never reaches it. The test is for equality so that the click is sent only once.
      if (++frames == 80) {
        Push(SDL_MOUSEMOTION, 20, 8);
        Push(SDL_MOUSEBUTTONDOWN, 20, 8);
        Push(SDL_MOUSEBUTTONUP, 20, 8);  // opens the first popup
      }
      return true;
    });
  } else if (mode == "volume" || mode == "textspeed" || mode == "input" || mode == "cddrive") {
    DialogSpec spec;
    // The returned pointer is good only until the next add, because push_back may move the
    // controls. Set all fields of a control before adding another.
    auto add = [&](DialogControl::Kind k, int id, const char* text, int row) {
      DialogControl c;
      c.kind = k;
      c.id = id;
      c.text = text;
      c.row = row;
      spec.controls.push_back(c);
      return &spec.controls.back();
    };
    if (mode == "volume") {
      spec.title = "　　音量设置　　";
      // This dialog has no button, and its last slider is disabled so that both looks can be
      // compared.
      auto* a = add(DialogControl::Kind::Slider, 1006, "语　音", 1);
      a->vertical = true;
      a->value = 20;
      auto* b = add(DialogControl::Kind::Slider, 1007, "音　效", 1);
      b->vertical = true;
      b->value = 0;
      auto* c = add(DialogControl::Kind::Slider, 1008, "BGM", 1);
      c->vertical = true;
      c->value = 60;
      c->enabled = false;
    } else if (mode == "textspeed") {
      spec.title = "文字表示設定";
      add(DialogControl::Kind::Label, 0, "表示速度", 0);
      add(DialogControl::Kind::Label, 0, "速い", 1);
      auto* s = add(DialogControl::Kind::Slider, 1006, "", 1);
      s->value = 40;
      add(DialogControl::Kind::Label, 0, "遅い", 1);
      add(DialogControl::Kind::Button, 1, "OK", 2);
    } else if (mode == "input") {
      spec.title = "文字列入力";
      add(DialogControl::Kind::Label, 1002, "名前を入力してください（全角）", 0);
      auto* e = add(DialogControl::Kind::Edit, 1001, "山田太郎", 1);
      // The preset name takes 12 bytes in UTF-8 and 8 in a double-byte code page, so it fits the
      // limit in either count.
      e->max_bytes = 16;
      add(DialogControl::Kind::Button, 1000, "決定", 1);
      // Must be the id of a control in this dialog, here the Edit field added above.
      spec.focus_id = 1001;
    } else {
      spec.title = "ＣＤドライブ選択";
      auto* c = add(DialogControl::Kind::Choice, 1003, "", 0);
      c->choices = {"默认"};
      add(DialogControl::Kind::Button, 1, "OK", 1);
      add(DialogControl::Kind::Button, 2, "キャンセル", 1);
    }
    DialogHandlers h;
    // Only the id is passed, so the control is looked up for its new state. Value and text are
    // both printed, since sliders report through the first and edit fields through the second.
    h.on_change = [](DialogSpec& s, int id) {
      for (auto& c : s.controls)
        if (c.id == id) std::printf("change %d -> %d '%s'\n", id, c.value, c.text.c_str());
    };
    h.on_button = [&](DialogSpec&, int id) {
      std::printf("button %d\n", id);
      return true;
    };
    h.on_timer = [&] {
      if (timed_out()) host.PostMenuCommand(0);  // keeps the timer honest; the loop below ends it
    };
    // The dialog closes by itself at the end of the time.
    h.on_timer = [&] {
      // RunDialog does not go through the polling loop, so the deadline has to be checked from
      // inside the dialog.
      if (timed_out()) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_ESCAPE;
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        SDL_PushEvent(&e);
      }
    };
    host.RunDialog(spec, h);
  } else if (mode == "message") {
    // MessageBox blocks this thread, so an SDL timer pushes the Escape key from outside. Its time
    // counts from this call and not from the shared deadline. Returning 0 keeps the timer from
    // firing again.
    SDL_AddTimer(static_cast<Uint32>(seconds) * 1000, [](Uint32, void*) -> Uint32 {
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_KEYDOWN;
      e.key.keysym.sym = SDLK_ESCAPE;
      e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
      SDL_PushEvent(&e);
      return 0;
    }, nullptr);
    const MsgAnswer a = host.MessageBox("退出确认", "要退出游戏吗？", MsgKind::YesNo, MsgIcon::Question);
    std::printf("answer %d\n", static_cast<int>(a));
  } else if (mode == "field") {
    TextFieldSpec f;
    f.x = 120;
    f.y = 300;
    f.width = 400;
    f.height = 32;
    f.font_width = 12;
    f.font_height = 24;
    f.text = "名前：ユウキ";
    f.max_bytes = 40;
    host.BeginTextField(f);
    loop([&] {
      std::string t;
      // This `end` hides the deadline of the same name inside the lambda only; the loop still
      // tests the outer one.
      const TextFieldEnd end = host.PollTextField(&t);
      if (end != TextFieldEnd::None) {
        std::printf("field end %d '%s'\n", static_cast<int>(end), t.c_str());
        return false;
      }
      return true;
    });
    // Reached after a finished entry as well as after a timeout or Close, so the field is ended on
    // each of these paths.
    host.EndTextField();
  } else if (mode == "debug") {
    host.ShowDebugWindow(true);
    host.SetDebugText("0.txt line:12 命令:bg\r\n> bg \"haikei.jpg\",2\r\n%0 = 3\r\n$1 = \"勇気\"");
    loop(nullptr);
  }
  return 0;
}
