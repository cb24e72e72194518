/*
 * Turns the global variables, the name logs and the environment settings into bytes and back, and
 * moves them between the engine and the disk. InitPersistentFiles hooks this into the engine: the
 * environment is read with the script load because it can name the save folder in which the other
 * files are found, while the logs and the player's settings follow after the define block. Writes
 * go through SaveTarget, which is the per-user folder once e.saves.fallback is set, and reads look
 * there first. A file that fails to decode is copied aside and its values are reset or left at
 * their defaults.
 */
#include "persist/persistent_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "persist/read_flags.h"
#include "platform/data_folder.h"
#include "text/text_engine.h"

namespace tvl {

namespace {

// Low byte first whatever the processor: 99999 (0x1869F) is written as 9F 86 01 00.
void PutInt(std::string* out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const char b[4] = {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
                     static_cast<char>((u >> 16) & 0xff), static_cast<char>(u >> 24)};
  out->append(b, 4);
}

// Stops at the first NUL inside the string. Written whole, such a string would end early for
// FieldReader::Str and shift every field after it.
void PutStr(std::string* out, const std::string& s) {
  out->append(s.data(), strnlen(s.data(), s.size()));
  out->push_back('\0');
}

// Reads I and S fields; the first one that does not fit makes ok false.
struct FieldReader {
  std::string_view in;
  // Never passes in.size(), so the subtraction in Int cannot wrap around.
  size_t p = 0;
  bool ok = true;
  bool AtEnd() const { return p >= in.size(); }
  int32_t Int() {
    // After one failure every later read gives 0 or an empty string without moving p, so a caller
    // may read a run of fields and test ok once.
    if (!ok || in.size() - p < 4) {
      ok = false;
      return 0;
    }
    // Read as unsigned bytes: where char is signed, a byte such as 0x9F would spread its sign into
    // the higher bytes.
    const auto* b = reinterpret_cast<const uint8_t*>(in.data() + p);
    p += 4;
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  std::string Str() {
    if (!ok) return {};
    // The terminating NUL is part of the field; text that runs to the end of the input without one
    // is a failure.
    const size_t z = in.find('\0', p);
    if (z == std::string_view::npos) {
      ok = false;
      return {};
    }
    std::string s(in.substr(p, z - p));
    p = z + 1;
    return s;
  }
};

// Gives "save\" for the folder "save" and nothing for an empty one, so a file name can be appended
// directly.
std::string SaveDirPrefix(const Engine& e) {
  if (e.save_dir.empty()) return {};
  std::string s = e.save_dir;
  if (s.back() != '\\' && s.back() != '/') s += '\\';
  return s;
}

// Creates the folders of a file name's leading components in the target.
void MakeParents(GameFiles& files, std::string_view name) {
  // For "a\b\c.sav" this makes "a" and then "a\b", each parent before its child; the last
  // component is the file and is not created.
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '\\' || name[i] == '/') files.MakeDirectory(name.substr(0, i));
}

// Once at start: when the game folder cannot be written, saves and the
// persistent files go to the per-user data folder.
void ChooseSaveFolder(Engine& e) {
  SaveState& ss = e.saves;
  if (ss.fallback || e.files.root().empty() || IsWritableFolder(e.files.root())) return;
  const std::string base = UserDataFolder();
  if (base.empty()) return;
  const std::string path = base + "/" + FolderName(AbsolutePath(e.files.root()));
  if (!MakeFolders(path)) {
    std::fprintf(stderr, "torvellan: the game folder cannot be written and %s cannot be created: saves are lost\n",
                 path.c_str());
    return;
  }
  // From here on SaveTarget returns this folder and ReadSaveFile searches it first.
  ss.fallback = std::make_unique<GameFiles>(path);
  ss.fallback->SetCodePage(e.code_page);
  ss.fallback_path = path;
  if (!ss.fallback_announced) {
    std::fprintf(stderr, "torvellan: the game folder cannot be written; saves go to %s\n", path.c_str());
    ss.fallback_announced = true;
  }
}

// A damaged file read at start: said once, kept beside as NAME.bad; the
// caller goes on with defaults.
void SetDamagedAside(Engine& e, const std::string& name, const std::string& bytes, const std::string& reason) {
  const std::string bad = name + ".bad";
  // Goes through WriteSaveFile, so the copy lands where saves are written, which need not be the
  // folder the file was read from.
  const bool kept = WriteSaveFile(e, bad, bytes);
  std::fprintf(stderr, "torvellan: %s is damaged (%s); starting with defaults%s\n", name.c_str(), reason.c_str(),
               kept ? (", the file is kept as " + bad).c_str() : "");
}

void ReadEnvironmentAtStart(Engine& e) {
  SaveState& ss = e.saves;
  if (ss.env_read) return;
  // Set before anything can fail, so a missing or damaged file is not tried again when the script
  // load steps run once more.
  ss.env_read = true;
  // Must come before the read, which looks in the per-user folder first if there is one.
  ChooseSaveFolder(e);
  std::string bytes;
  if (!ReadSaveFile(e, kEnvironmentFile, &bytes)) return;
  EnvironmentData env;
  std::string reason;
  if (!DecodeEnvironment(bytes, &env, &reason)) {
    SetDamagedAside(e, kEnvironmentFile, bytes, reason);
    return;
  }
  // Only stored for now; ApplyEnvironment puts it into effect after the define block, over the
  // script's own settings.
  ss.env = env;
  ss.env_loaded = true;
  // Only the save folder now: the files below are found in it.
  if (!env.save_dir.empty()) SetSaveDir(e, env.save_dir);
}

void ReadGlobals(Engine& e) {
  const std::string name = InSaveDir(e, kGlobalFile);
  std::string bytes;
  if (!ReadSaveFile(e, name, &bytes)) return;
  if (!DecodeGlobals(bytes, e)) {
    // DecodeGlobals stores variables as it goes, so those ahead of the damage are already set. All
    // globals are cleared to avoid a mix of saved and default values.
    for (int i = std::clamp(e.vars.global_border, 0, kVarCount); i < kVarCount; ++i) {
      e.vars.num[static_cast<size_t>(i)] = 0;
      e.vars.str[static_cast<size_t>(i)].clear();
    }
    SetDamagedAside(e, name, bytes, "it ends inside a value");
  }
}

void ReadLog(Engine& e, const char* file, NameSet* log) {
  const std::string name = InSaveDir(e, file);
  std::string text;
  if (!ReadSaveFile(e, name, &text)) return;
  if (!DecodeNameLog(text, log)) {
    // Entries decoded before the fault are already in the log, so it is emptied.
    log->Clear();
    SetDamagedAside(e, name, text, "it is not a count and quoted entries");
  }
}

// True for a leading separator, a drive letter, or a component that is exactly "..": "save\..\x"
// is refused, "a..b" is not.
bool UnsafeSaveDir(std::string_view dir) {
  if (dir.empty()) return false;
  if (dir[0] == '\\' || dir[0] == '/' || (dir.size() > 1 && dir[1] == ':')) return true;
  size_t start = 0;
  // The <= lets a last, empty component be looked at; start then becomes size + 1 and the loop
  // ends.
  while (start <= dir.size()) {
    size_t end = start;
    while (end < dir.size() && dir[end] != '\\' && dir[end] != '/') ++end;
    if (dir.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string InSaveDir(const Engine& e, std::string_view name) { return SaveDirPrefix(e) + std::string(name); }

GameFiles& SaveTarget(Engine& e) { return e.saves.fallback ? *e.saves.fallback : e.files; }

bool ReadSaveFile(Engine& e, std::string_view name, std::string* out) {
  out->clear();
  for (GameFiles* f : {e.saves.fallback.get(), &e.files}) {
    if (!f) continue;
    const int64_t size = f->Size(name);
    if (size < 0) continue;
    // A file over the limit ends the search at once, while one that is missing or cannot be read
    // lets the next folder be tried.
    if (size > kPersistFileMax) return false;
    if (f->ReadAll(name, out)) return true;
  }
  return false;
}

std::string SaveFileHostPath(Engine& e, std::string_view name) {
  for (GameFiles* f : {e.saves.fallback.get(), &e.files}) {
    if (!f) continue;
    std::string p = f->Resolve(name);
    // A folder of that name does not count as the file, so the search goes on.
    if (!p.empty() && !f->IsDirectory(name)) return p;
  }
  return {};
}

bool WriteSaveFile(Engine& e, std::string_view name, std::string_view data) {
  GameFiles& target = SaveTarget(e);
  MakeParents(target, name);
  if (target.WriteAll(name, data)) return true;
  // File names are in the game's code page and are converted for the message.
  ReportWriteFailure(ToUtf8(name, e.code_page), target.last_error());
  return false;
}

bool WritePersistentFile(Engine& e, std::string_view name, std::string_view data) {
  GameFiles& target = SaveTarget(e);
  std::string old;
  // The size is compared first, so a file of another length is not read. Only the write target
  // counts: an equal copy in the game folder does not stop the write to the per-user folder.
  if (target.Size(name) == static_cast<int64_t>(data.size()) && target.ReadAll(name, &old) && old == data) return true;
  return WriteSaveFile(e, name, data);
}

// False also when there was no such file.
bool RemoveSaveFile(Engine& e, std::string_view name) {
  GameFiles& target = SaveTarget(e);
  return target.Exists(name) && target.Remove(name);
}

bool SetSaveDir(Engine& e, std::string_view dir) {
  std::string d(dir);
  while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  if (UnsafeSaveDir(d)) {
    std::fprintf(stderr, "torvellan: savedir \"%s\" leaves the game folder; the save folder stays as it was\n",
                 d.c_str());
    return false;
  }
  // Set before the folder is tested, and kept even when no per-user folder can be made.
  e.save_dir = d;
  // A save folder that exists but cannot be written: saves go to the
  // per-user folder, under the same name.
  if (!d.empty() && !e.saves.fallback) {
    // Empty while the folder does not exist yet; it is then not tested here, and MakeParents
    // creates it at the first write.
    const std::string host = e.files.Resolve(d);
    if (!host.empty() && !IsWritableFolder(host)) {
      const std::string base = UserDataFolder();
      if (!base.empty()) {
        // Built from the game folder, not from d: InSaveDir adds the save folder to each file
        // name, so "save" ends up beneath this path.
        const std::string path = base + "/" + FolderName(AbsolutePath(e.files.root()));
        if (MakeFolders(path)) {
          e.saves.fallback = std::make_unique<GameFiles>(path);
          e.saves.fallback->SetCodePage(e.code_page);
          e.saves.fallback_path = path;
          if (!e.saves.fallback_announced)
            std::fprintf(stderr, "torvellan: the save folder cannot be written; saves go to %s\n", path.c_str());
          e.saves.fallback_announced = true;
        }
      }
    }
  }
  return true;
}

// ------------------------------------------------------------ the formats

std::string EncodeGlobals(const Engine& e) {
  // The file holds no count and no indexes, only number and string pairs from global_border up, so
  // it must be read back with the same border.
  std::string out;
  const int border = std::clamp(e.vars.global_border, 0, kVarCount);
  // Five bytes is the least a variable takes, four for the number and one for the NUL. The number
  // 7 with the string "ab" takes 4 + 2 + 1 = 7.
  out.reserve(static_cast<size_t>(kVarCount - border) * 5);
  for (int i = border; i < kVarCount; ++i) {
    PutInt(&out, e.vars.num[static_cast<size_t>(i)]);
    PutStr(&out, e.vars.str[static_cast<size_t>(i)]);
  }
  return out;
}

bool DecodeGlobals(std::string_view bytes, Engine& e) {
  FieldReader r{bytes};
  for (int i = std::clamp(e.vars.global_border, 0, kVarCount); i < kVarCount; ++i) {
    if (r.AtEnd()) break;  // a shorter file: the rest stay 0 and empty
    const int32_t v = r.Int();
    std::string s = r.Str();
    // Tested after both fields and before either is stored, so a variable cut in half leaves no
    // trace. Bytes after the last variable are ignored.
    if (!r.ok) return false;
    e.vars.num[static_cast<size_t>(i)] = v;
    e.vars.str[static_cast<size_t>(i)] = std::move(s);
  }
  return true;
}

std::string EncodeNameLog(const NameSet& log) {
  std::string out = std::to_string(log.names().size()) + "\n";
  for (const std::string& name : log.names()) {
    out.push_back('"');
    // Cut to the length DecodeNameLog accepts; one longer entry would make it reject the whole
    // log. An 'A' (0x41) is written as 0x09.
    for (size_t i = 0; i < name.size() && i < kNameLogEntryMax; ++i)
      out.push_back(static_cast<char>(static_cast<uint8_t>(name[i]) ^ kNameLogKey));
    out.push_back('"');
  }
  return out;
}

bool DecodeNameLog(std::string_view text, NameSet* log) {
  size_t p = 0;
  auto skip_space = [&] {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
  };
  skip_space();
  int64_t count = 0;
  size_t digits = 0;
  // Stops as soon as count passes the limit, so a long run of digits cannot overflow it.
  while (p < text.size() && text[p] >= '0' && text[p] <= '9' && count <= int64_t(NameSet::kLimit)) {
    count = count * 10 + (text[p] - '0');
    ++p;
    ++digits;
  }
  // The digit count tells a missing number from a real "0", which is a valid empty log.
  if (digits == 0 || count > int64_t(NameSet::kLimit)) return false;
  for (int64_t k = 0; k < count; ++k) {
    // Space is skipped only between entries. Inside the quotes a tab or line feed is data: 'B'
    // (0x42) is stored as 0x0A.
    skip_space();
    if (p >= text.size() || text[p] != '"') return false;
    // The closing quote is looked for in the stored bytes, before they are decoded. With p at 10
    // and close at 14 the entry is the 3 bytes between.
    const size_t close = text.find('"', p + 1);
    if (close == std::string_view::npos || close - p - 1 > kNameLogEntryMax) return false;
    std::string name(text.substr(p + 1, close - p - 1));
    for (char& c : name) c = static_cast<char>(static_cast<uint8_t>(c) ^ kNameLogKey);
    log->Add(name);
    p = close + 1;
  }
  return true;
}

// The order of these calls is the file format: DecodeEnvironment reads the rows in the same order,
// so a new value can only go at the end.
std::string EncodeEnvironment(const EnvironmentData& env) {
  std::string out;
  PutInt(&out, env.full_screen);
  PutInt(&out, env.sound.sound_on);
  PutInt(&out, env.text_speed_menu);
  PutInt(&out, env.page_at_a_time);
  PutStr(&out, env.font_name);
  PutInt(&out, env.sound.cd_on);
  PutStr(&out, env.sound.cd_drive);
  PutInt(&out, env.sound.voice_attenuation);
  PutInt(&out, env.sound.effect_attenuation);
  PutInt(&out, env.sound.music_attenuation);
  PutInt(&out, env.read_skip);
  PutInt(&out, env.sound.lowering_mode);
  PutStr(&out, env.save_dir);
  // A stored 0 is read back as "not given", so a real 0 is written as 99999.
  PutInt(&out, env.auto_time == 0 ? 99999 : env.auto_time);
  // Added later, and written only when it is not the default: a file
  // without it stays exactly the fourteen values that every version reads.
  if (env.scale_mode != 0) PutInt(&out, env.scale_mode);
  return out;
}

bool DecodeEnvironment(std::string_view bytes, EnvironmentData* out, std::string* reason) {
  FieldReader r{bytes};
  // Filled in a local copy, so *out is untouched when any check below fails.
  EnvironmentData env;
  // Rows past the end of a shorter file keep their defaults.
  auto row_int = [&](int32_t* v) {
    // Being at the end is no error, which is what lets shorter files through; ending partway
    // through a value is one.
    if (!r.AtEnd() && r.ok) *v = r.Int();
  };
  auto row_str = [&](std::string* s) {
    if (!r.AtEnd() && r.ok) *s = r.Str();
  };
  row_int(&env.full_screen);
  row_int(&env.sound.sound_on);
  row_int(&env.text_speed_menu);
  row_int(&env.page_at_a_time);
  row_str(&env.font_name);
  row_int(&env.sound.cd_on);
  row_str(&env.sound.cd_drive);
  row_int(&env.sound.voice_attenuation);
  row_int(&env.sound.effect_attenuation);
  row_int(&env.sound.music_attenuation);
  row_int(&env.read_skip);
  row_int(&env.sound.lowering_mode);
  row_str(&env.save_dir);
  int32_t auto_time = 0;
  row_int(&auto_time);
  // Added later: files of fourteen values keep the default.
  row_int(&env.scale_mode);
  if (!r.ok) {
    *reason = "it ends inside a value";
    return false;
  }
  if (!r.AtEnd()) {
    *reason = "it is longer than its fifteen values";
    return false;
  }
  if (env.text_speed_menu < 0 || env.text_speed_menu > 2) {
    *reason = "the text speed setting is not 0, 1 or 2";
    return false;
  }
  // 99999 becomes a given 0, 500 stays a given 500, and a stored 0 or a missing row leaves
  // auto_time_given false.
  env.auto_time = auto_time == 99999 ? 0 : auto_time;
  env.auto_time_given = auto_time != 0;
  *out = env;
  return true;
}

void CaptureEnvironment(Engine& e, EnvironmentData* env) {
  SaveState& ss = e.saves;
  // Full screen and scale mode are copied from ss.env, not asked of the window, so a change has to
  // be recorded there to be saved.
  env->full_screen = ss.env.full_screen;
  // DecodeEnvironment rejects the whole file for a speed outside 0 to 2, so none may be written.
  env->text_speed_menu = std::clamp(e.text_engine.menu_speed, 0, 2);
  env->page_at_a_time = e.text_engine.page_at_a_time ? 1 : 0;
  env->font_name = e.text.window.default_face;
  env->read_skip = e.walker.read_flag_mode ? 1 : 0;
  env->save_dir = e.save_dir;
  env->auto_time = e.waits.auto_time;
  env->scale_mode = ss.env.scale_mode;
  // Brings ss.settings up to date before it is copied; without the hook the stored settings are
  // written again.
  if (ss.sound.save_settings) ss.sound.save_settings(e, &ss.settings);
  env->sound = ss.settings;
}

void ApplyEnvironment(Engine& e, const EnvironmentData& env) {
  SaveState& ss = e.saves;
  ss.env = env;
  if (env.full_screen && e.menu_hook) e.menu_hook(e, 40002);
  ss.settings = env.sound;
  if (ss.sound.load_settings) ss.sound.load_settings(e, env.sound);
  // Speeds 0, 1 and 2 become the commands 40014, 40015 and 40016.
  TextEngineMenuCommand(e, 40014 + std::clamp(env.text_speed_menu, 0, 2));
  if (env.page_at_a_time) TextEngineMenuCommand(e, 40007);
  TextWindowSettings& w = e.text.window;
  // A saved font equal to the startup face is no choice of the player's, and the faces now set are
  // kept.
  if (!env.font_name.empty() && env.font_name != w.startup_face) w.default_face = w.current_face = env.font_name;
  // Works one way: a stored 0 turns the mode off, but a stored 1 does not turn on what the script
  // left off.
  if (!env.read_skip) e.walker.read_flag_mode = false;
  // The folder was already set at the script load; this acts only if it has changed since.
  if (!env.save_dir.empty() && env.save_dir != e.save_dir) SetSaveDir(e, env.save_dir);
  // 0 read back (stored as 99999) turns the wait off; a file that held 0
  // leaves the current value.
  if (env.auto_time_given) e.waits.auto_time = env.auto_time;
}

// Runs at shutdown and whenever the engine calls write_persistent_hook; files whose bytes are
// unchanged are not rewritten. Globals and logs that are not switched on leave their files alone.
void WritePersistentFiles(Engine& e) {
  if (e.saves.global_on) WritePersistentFile(e, InSaveDir(e, kGlobalFile), EncodeGlobals(e));
  EnvironmentData env;
  CaptureEnvironment(e, &env);
  // No InSaveDir here: this file names the save folder, so it has to be found without knowing it.
  WritePersistentFile(e, kEnvironmentFile, EncodeEnvironment(env));
  if (e.file_log_on) WritePersistentFile(e, InSaveDir(e, kFileLogFile), EncodeNameLog(e.file_log));
  if (e.label_log_on) WritePersistentFile(e, InSaveDir(e, kLabelLogFile), EncodeNameLog(e.label_log));
}

// Only registers the steps and hooks; nothing is read or written until the engine runs them.
void InitPersistentFiles(Engine& e) {
  e.script_load_steps.push_back([](Engine& en) { ReadEnvironmentAtStart(en); });
  e.load_globals_hook = [](Engine& en) { ReadGlobals(en); };
  e.game_steps.push_back([](Engine& en) {
    // After the define block: the logs it switched on, then the player's
    // preferences over the script's settings.
    if (en.file_log_on) ReadLog(en, kFileLogFile, &en.file_log);
    if (en.label_log_on) ReadLog(en, kLabelLogFile, &en.label_log);
    // env_applied keeps a later run of the game steps from putting the start-up settings over what
    // the player has changed since.
    if (en.saves.env_loaded && !en.saves.env_applied) {
      en.saves.env_applied = true;
      ApplyEnvironment(en, en.saves.env);
    }
  });
  e.waits.write_persistent_hook = [](Engine& en) { WritePersistentFiles(en); };
  RegisterShutdownStep(e, kShutdownPersistentFiles, "write the persistent files",
                       [](Engine& en) { WritePersistentFiles(en); });
}

}  // namespace tvl
