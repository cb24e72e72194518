// The records of the persistence subsystem: the save state (snapshot, slot
// settings), the rows of the save image that belong to subsystems not
// attached yet (sound, overlay bars and numbers, extended sprites), the
// environment data and the folders the files live in.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tvl {

struct Engine;

constexpr int kBarCount = 100;
constexpr int kNumberDisplayCount = 100;
constexpr int kExtendedSpriteCount = 256;
constexpr int kErrorSaveSlot = 999;

// The music rows of the save image (59a-59i, 69-70, 83-84).
struct SavedMusic {
  std::string midi_file;
  std::string wave_file;
  int32_t cd_track = -1;
  int32_t midi_loop = 0;
  int32_t wave_loop = 0;
  int32_t cd_loop = 0;
  int32_t stream_loop = 0;
  int32_t stream_saved = 0;
  std::string stream_file;  // empty unless stream_saved and the voice is not on the music player
  std::string intro_file;
  std::string loop_file;
  int32_t loop_point = 0;
  std::string loop_point_text;
  bool operator==(const SavedMusic&) const = default;
};

// The sound rows of the environment data (2, 6, 7, 8, 9, 10, 12).
struct SavedSoundSettings {
  int32_t sound_on = 1;
  int32_t cd_on = 1;
  std::string cd_drive;
  int32_t voice_attenuation = 0;
  int32_t effect_attenuation = 0;
  int32_t music_attenuation = 0;
  int32_t lowering_mode = 0;
  bool operator==(const SavedSoundSettings&) const = default;
};

// How the sound record takes part in saving. While a hook is empty the save
// state keeps the rows itself: it writes the defaults above (no music,
// full volumes), and keeps what a load or the environment file read, so
// that the files are complete and round-trip unchanged.
struct SoundSaveHooks {
  std::function<void(Engine&, SavedMusic*)> save_music;          // fill the rows from the player
  std::function<void(Engine&, const SavedMusic&)> load_music;    // take the rows into the player
  std::function<void(Engine&)> stop_all;                         // load: stop all sound, no fades
  std::function<void(Engine&, const SavedMusic&)> restart_music; // load: restart from the rows
  std::function<void(Engine&, SavedSoundSettings*)> save_settings;
  std::function<void(Engine&, const SavedSoundSettings&)> load_settings;
};

struct SavedBar {
  std::array<int32_t, 7> v{};  // value, x, y, width, height, maximum, colour
  bool operator==(const SavedBar&) const = default;
};
struct SavedNumberDisplay {
  std::array<int32_t, 6> v{};  // value, x, y, width, height, colour
  bool operator==(const SavedNumberDisplay&) const = default;
};
struct SavedExtendedSprite {
  std::string spec;
  // x, y, x scale, y scale, rotation, visible, alpha, blend mode
  std::array<int32_t, 8> v{};
  bool operator==(const SavedExtendedSprite&) const = default;
};

// Rows of the overlay bars and numbers and the extended (transformed)
// sprites, filled from the graphics records when an image is taken, and the
// reserved rows, kept as loaded and written back.
struct KeptRows {
  std::vector<SavedBar> bars = std::vector<SavedBar>(kBarCount);
  std::vector<SavedNumberDisplay> numbers = std::vector<SavedNumberDisplay>(kNumberDisplayCount);
  std::vector<SavedExtendedSprite> extended = std::vector<SavedExtendedSprite>(kExtendedSpriteCount);
  int32_t reserved77 = 0;
  int32_t reserved79 = 0;
};

// The environment data file ("envdata"), rows 1-14.
struct EnvironmentData {
  int32_t full_screen = 0;
  int32_t text_speed_menu = 1;  // 0 slow, 1 normal, 2 fast
  int32_t page_at_a_time = 0;
  std::string font_name;
  int32_t read_skip = 0;
  std::string save_dir;
  int32_t auto_time = 0;  // ms; stored as 99999 when 0
  bool auto_time_given = false;  // read from a file: the row was not 0
  int32_t scale_mode = 0;  // the window menu's picture scaling: 0 sharp, 1 smooth
  SavedSoundSettings sound;
};

struct SaveImage;

struct SaveState {
  // The last save point: its read position and the rows 1-84 of the image,
  // taken when the save point closes (or when a save needs it). The image
  // is written out into `snapshot` only when a save needs the bytes: most
  // save points are passed without one (snapshot_image holds it till then).
  bool snapshot_pending = false;
  int32_t pending_pos = 0;
  std::string snapshot;
  std::shared_ptr<const SaveImage> snapshot_image;
  int32_t snapshot_pos = 0;
  bool tail_written = false;
  int32_t file_error = 0;

  SoundSaveHooks sound;
  SavedMusic music;            // the music rows while no sound player is attached
  SavedSoundSettings settings; // the sound settings likewise
  // The reserved rows 77 and 79 of the last image loaded, written back into
  // every image taken (the other kept rows come from the graphics records).
  int32_t kept_reserved77 = 0;
  int32_t kept_reserved79 = 0;

  // The persistent files.
  bool global_on = false;  // globalon
  EnvironmentData env;
  bool env_read = false;     // the start-up read happened
  bool env_loaded = false;   // ... and found a good file
  bool env_applied = false;  // its rows were applied after the define block
  // Where saves and persistent files are written. Normally the game folder
  // (e.files); when it cannot be written, the per-user data folder.
  std::unique_ptr<GameFiles> fallback;
  std::string fallback_path;
  bool fallback_announced = false;
};

}  // namespace tvl
