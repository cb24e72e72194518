// The engine context: one object made of per-subsystem records. Two engines
// can exist in one process; nothing here is global.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "commands/file_commands.h"
#include "core/author_aids.h"
#include "core/script_error.h"
#include "core/window_menu.h"
#include "graphics/buttons.h"
#include "graphics/graphics_state.h"
#include "persist/slot_service.h"
#include "persist/system_menu.h"
#include "persist/save_state.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/surface.h"
#include "plugin/plugin_state.h"
#include "script/containers.h"
#include "script/script_source.h"
#include "script/variables.h"
#include "sound/movie_state.h"
#include "sound/sound_port.h"
#include "sound/sound_state.h"
#include "text/click_wait.h"
#include "text/lookback.h"
#include "text/selection.h"
#include "text/text_engine.h"
#include "text/text_state.h"

namespace tvl {

class CommandTable;
class InstanceLock;

constexpr int kCallStackSize = 1000;

// Shared by gosub-like calls (one entry) and for loops (four entries, the
// last one the negated loop-body position).
struct CallStack {
  int32_t entries[kCallStackSize] = {};
  int depth = 0;
};

enum class TrapState : int { Armed = 0, Stopped = 1, StoppedFired = 2 };

struct WalkerState {
  int define_phase = 0;
  bool game_flag = false;
  bool definereset_flag = false;
  bool leave_flag = false;
  bool reset_immediate = false;
  bool reset_pending = false;

  // Text-line modes.
  bool english_mode = false;
  bool zenkakko_mode = false;
  bool pretextgosub_mode = false;
  std::string pretextgosub_label;
  bool textgosub_mode = false;
  std::string textgosub_label;
  bool pagetag_mode = false;
  bool linepage_mode = false;
  bool linepage2_mode = false;
  int linepage2_margin = 0;
  bool pretextgosub_done = false;

  // A textgosub call is active: `return` hands the text engine this marker.
  bool textgosub_active = false;
  char textgosub_trigger = 0;

  // Gosub labels of later subsystems.
  bool loadgosub_on = false;
  std::string loadgosub_label;
  std::string rgosub_label;
  int rmode = 1;  // right-click menu mode

  // Click trap.
  std::string click_trap_label;
  bool trap_lr = false;
  bool trap_right_only = false;
  bool trap_while_skip = false;
  TrapState trap_state = TrapState::Armed;
  // Timer trap.
  std::string timer_trap_label;
  bool timer_trap_active = false;
  uint32_t timer_trap_deadline = 0;
  TrapState timer_trap_state = TrapState::Armed;
  // lr_trap_value
  bool lr_value_armed = false;
  int32_t lr_value_var = 0;

  bool save_point_armed = true;
  // Read-text flags (absent until kidokuskip creates them).
  std::vector<uint8_t> read_flags;
  bool read_flag_mode = false;

  uint32_t statement_count = 0;
  uint32_t window_served_ms = 0;  // clock time ServeWindow last looked at the host
};

struct InputState {
  bool left_click_seen = false;
  bool right_click_seen = false;
  int mouse_x = 0, mouse_y = 0;
  uint32_t last_char = 0;
  int last_wheel = 0;
  bool skip_mode = false;
  bool auto_mode = false;
  bool auto_click = false;
  bool voice_wave = false;
  bool getenter = false;
  bool getfunction = false;
  EventKind last_event = EventKind::None;  // the last window event handled
  int click_x = -1, click_y = -1;          // where the last left click was (clickpos)
};

// Game-definition switches (set by the define block, never reset).
struct Settings {
  bool error_save = false;
  bool no_load_error = false;
  bool no_dv_error = false;
  bool ctrl_alt_skip = false;
  bool no_erase_man = false;
  bool mode_wave_demo = false;
  bool mode_vesk = false;
  bool mode_pellix = false;
  bool mode_ext = false;
  std::string caption;  // code-page bytes
  std::string version_line1 = "Torvellan Version 2.82";
  std::string version_line2 = "Torvellan engine team";
  std::vector<std::string> spi_list;
  Rect bg_area{0, 0, 0, 0};
  bool bg_area_set = false;
  bool cd_fade_off = false;        // config.txt
  bool script_debug = false;       // debug marker file
  std::string csv_file;
};

struct DebugState {
  bool window_open = false;
  bool single_step = false;
  int log_flag = 0;
  bool log_failing = false;  // the last append to the debug log failed (reported once)
  std::string window_text;  // content of the trace edit control (code page)
};

// The text cursor and the window geometry that the walker consults
// (page-tag padding, line-page additions, the save point). Owned by the
// text window.
struct TextCursor {
  int column = 0;
  int line = 0;
  int lines = 16;           // lines of the text window
  int chars_per_line = 23;  // characters per line
};

struct Registers {
  int32_t num = 0;
  std::string str;
};

// Game-state reset steps: each subsystem registers its own with the number
// of its step in the reset order; steps with the same number run in
// registration order.
struct ResetStep {
  int order = 0;
  std::string name;
  std::function<void(struct Engine&)> fn;
};

// Steps run by order, steps of one order as they were registered. They are
// appended as registered and put in order once, when they are first run
// after a registration: the subsystems register them in no particular order.
class StepList {
 public:
  void Add(ResetStep step);
  const std::vector<ResetStep>& Ordered();

 private:
  std::vector<ResetStep> steps_;
  bool ordered_ = true;
};

struct RunOptions {
  std::string trace_text_path;  // --trace-text
  bool trace_text_failing = false;  // the last append to it failed (reported once)
  std::string dump_vars_path;   // --dump-vars
  bool quiet_errors = false;    // do not print script errors (tests)
  // Script bytes to run instead of the game folder's script (fuzzing).
  bool script_from_memory = false;
  std::string script_bytes;
  bool detect_code_page = false; // --encoding auto
  // Author and player aids (command-line options).
  bool placeholders = false;    // --placeholders: missing pictures and sounds stand in
  bool lenient = false;         // --lenient: unknown commands are skipped
  bool author = false;          // --author: F5 reloads the script
  std::string warp_label;       // --warp: the first game phase starts here
};

struct Engine {
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Host* host = nullptr;
  CodePage code_page = CodePage::Gbk;
  GameFiles files;
  std::string temp_dir;
  InstanceLock* instance_lock = nullptr;
  RunOptions options;

  int screen_width = 640;
  int screen_height = 480;
  bool screen_mode_set = false;

  ScriptState script;
  Variables vars;
  CallStack stack;
  WalkerState walker;
  InputState input;
  Settings settings;
  ArchiveState archive;  // archive settings, index, LZSS window, library cache
  DebugState debug;
  TextCursor text_cursor;
  std::string current_tag;  // name tag of the coming text (text log)
  int32_t tag_call_pos = -1;  // position of the last pretextgosub tag call
  Registers ret;
  NameSet file_log;
  NameSet label_log;
  std::vector<uint8_t> label_logged;  // per label index: already in the label log
  bool file_log_on = false;
  bool label_log_on = false;

  std::vector<std::string> user_commands;  // defsub names, in order
  StringSet user_command_set;

  uint32_t rng_state = 1;
  int reader_depth = 0;  // nesting of the term readers

  // The screen as shown in the window (the display surface).
  Surface display;
  // Image loader settings, screen surfaces, sprites, composition.
  GraphicsState graphics;
  // Click waits, timers, the wait cursors and the input modes' settings.
  WaitState waits;
  // The text window, the text layer, glyph rendering.
  TextState text;
  // The text output engine: speeds, clickstr, links, the text log.
  TextEngineState text_engine;
  // The button table, its settings and the button wait's records.
  ButtonState buttons;
  // Selections, custom choices and the system menu's look.
  SelectionState selection;
  // The lookback's colour, page buttons and sound.
  LookbackSettings lookback;
  // The right-click system menu (rmenu) and the saver as the menus use it.
  SystemMenuState system_menu;
  SlotService slots;
  // Requests to the sound player.
  SoundPort sound;
  // The sound player's channels, music players, volumes and fades.
  SoundState sound_state;
  // The movie that plays (sound/movie.h).
  MovieState movie;
  // Folder of the save files and the persistent files (savedir; empty: the
  // game folder).
  std::string save_dir;
  // The save-point snapshot, the slot settings, the persistent files.
  SaveState saves;
  // The open CSV file and the programs started by the script.
  FileCommandState file_cmds;
  // The window menu as built and put on the window.
  WindowMenuState window_menu;
  // The layer table and the plug-ins' view of the engine.
  PluginState plugins;

  // Text lines handed to the text output engine (most recent last).
  std::deque<std::string> text_lines;
  std::function<void(Engine&, const std::string&)> text_output;

  StepList reset_steps;
  // Defaults of every script load (the restart point), run once the code
  // page is known and before the define block; and steps of `game`.
  std::vector<std::function<void(Engine&)>> script_load_steps;
  std::vector<std::function<void(Engine&)>> game_steps;
  // Extra shutdown work of subsystems (persistent data, sound, ...).
  std::vector<std::function<void(Engine&)>> shutdown_steps;
  // The ordered shutdown: RegisterShutdownStep; the names of the steps run,
  // in order, are kept in shutdown_trace.
  StepList ordered_shutdown;
  std::vector<std::string> shutdown_trace;
  // Hooks for subsystems that come later.
  std::function<void(Engine&)> save_point_hook;   // save-point snapshot
  std::function<void(Engine&)> error_save_hook;   // save slot 999
  std::function<void(Engine&)> stop_music_hook;
  std::function<void(Engine&)> game_menu_hook;    // `game`: menu postings
  // Voice shortcut words (v…, dv…, mv…): true when the word was one.
  std::function<bool(Engine&, const char*)> voice_shortcut_hook;
  std::function<void(Engine&)> stop_wave_hook;    // a click stops a voice wave
  std::function<void(Engine&)> timer_hook;        // the 30 ms maintenance tick
  std::function<bool(Engine&, int)> menu_hook;    // window menu commands
  // The window needs its picture: true when the hook drew it (a movie owns
  // the window), else the screen surface is shown.
  std::function<bool(Engine&)> paint_hook;
  std::function<void(Engine&)> load_globals_hook; // global variables at load
  // `return` from a textgosub routine: the text engine resumes the wait of
  // the marker ('@' or '\\') that triggered the call.
  std::function<void(Engine&, char)> text_reissue_hook;

  // What the author and player aids keep between statements.
  AuthorState author;

  const CommandTable* commands = nullptr;
  ScriptErrorException last_error;  // the error that ended the run, if any
  // The define block has begun: a failure from here on ends the script
  // phase (exit code 2); before it, start-up (exit code 1).
  bool script_started = false;

  Clock& clock() { return host->clock(); }
};

[[noreturn]] void VarRangeError(Engine& e, int32_t n);

inline int32_t& NumVar(Engine& e, int32_t n) {
  if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(kVarCount)) VarRangeError(e, n);
  return e.vars.num[static_cast<size_t>(n)];
}
inline std::string& StrVar(Engine& e, int32_t n) {
  if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(kVarCount)) VarRangeError(e, n);
  return e.vars.str[static_cast<size_t>(n)];
}

// Takes the pending save-point snapshot (persist/save_slots.cpp).
void TakeSnapshot(Engine& e);
// Called where a save point ends (a text line starts, the text cursor
// moves, a selection or the tag routine begins), before the saved state
// changes: the snapshot of the save point is taken now.
inline void CloseSavePoint(Engine& e) {
  if (e.saves.snapshot_pending) TakeSnapshot(e);
}

void RegisterResetStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn);
// A step of the orderly shutdown (lower orders first, equal orders in
// registration order). The orders, as the window's close and destroy
// handlers take them: kShutdown* below.
void RegisterShutdownStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn);
constexpr int kShutdownFinaliseLibraries = 100;  // plug-ins and decoder libraries
constexpr int kShutdownReleaseMusic = 200;       // the music player
constexpr int kShutdownCsv = 300;                // the CSV file and its copy, programs
constexpr int kShutdownReleaseSound = 400;       // sound channels and the device
constexpr int kShutdownPersistentFiles = 500;    // global save file, read flags, logs, envdata
constexpr int kShutdownFreeMenu = 600;
constexpr int kShutdownStopSound = 700;          // music at once, the wave, the 200 channels
constexpr int kShutdownCloseCd = 800;
constexpr int kShutdownDisplayMode = 900;        // full screen: back to the desktop
constexpr int kShutdownLast = 1000;
// Runs every registered reset step in order (Game-state reset).
void GameReset(Engine& e);

}  // namespace tvl
