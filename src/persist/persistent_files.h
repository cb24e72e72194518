// The files that outlive a game: the global variables ("gloval.sav"), the
// two name logs (Tvlnflog.dat, Tvlnllog.dat), the environment data
// ("envdata"), and the read-text flags of read_flags.h, all under the same
// rules: they live in the save folder (savedir, else the game folder; the
// environment data always in the game folder), they are written whole
// through the atomic writer, and when the game folder cannot be written
// they go to the per-user data folder ($XDG_DATA_HOME/torvellan/<game
// folder name>), which is then also read first. A damaged global or
// environment file is reported once, kept beside as NAME.bad, and the game
// starts with defaults.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "persist/save_state.h"

namespace tvl {

struct Engine;
class NameSet;

constexpr char kGlobalFile[] = "gloval.sav";
constexpr char kFileLogFile[] = "Tvlnflog.dat";
constexpr char kLabelLogFile[] = "Tvlnllog.dat";
constexpr char kEnvironmentFile[] = "envdata";
// Every byte of a name-log entry is XORed with this key, writing and
// reading. Entries are upper case, and only a lower-case 'j' would become a
// double quote, so every entry reads back.
constexpr uint8_t kNameLogKey = 0x48;
// Longest entry of a name log (its buffer holds 512 bytes with the NUL).
constexpr size_t kNameLogEntryMax = 511;
// Files larger than this are not read as save or persistent data.
constexpr int64_t kPersistFileMax = int64_t{256} << 20;

// "%s\name" in the save folder, or the name alone.
std::string InSaveDir(const Engine& e, std::string_view name);
// Reads a file of the save folders: the per-user folder first when it is in
// use, then the game folder.
bool ReadSaveFile(Engine& e, std::string_view name, std::string* out);
// Host path of such a file ("" when missing), for its time.
std::string SaveFileHostPath(Engine& e, std::string_view name);
// Writes a file atomically where saves go, creating the save folder first.
bool WriteSaveFile(Engine& e, std::string_view name, std::string_view data);
// The same for the files written at every exit (global variables, read
// flags, logs, environment data): a file that already holds exactly these
// bytes is left alone, so that an exit does not pay a flushed write for
// nothing. Save slots always use WriteSaveFile: their time is shown.
bool WritePersistentFile(Engine& e, std::string_view name, std::string_view data);
bool RemoveSaveFile(Engine& e, std::string_view name);
// The files object saves are written through (the game folder or the
// per-user folder).
GameFiles& SaveTarget(Engine& e);

// savedir: false (and nothing changes) when the path is absolute or climbs
// out of the game folder.
bool SetSaveDir(Engine& e, std::string_view dir);

// The formats, without files.
std::string EncodeGlobals(const Engine& e);
// False when the bytes end inside a field; the values read so far are kept,
// the rest become 0 and empty.
bool DecodeGlobals(std::string_view bytes, Engine& e);
std::string EncodeNameLog(const NameSet& log);
// False when the text is not a count and that many quoted entries.
bool DecodeNameLog(std::string_view text, NameSet* log);
std::string EncodeEnvironment(const EnvironmentData& env);
bool DecodeEnvironment(std::string_view bytes, EnvironmentData* env, std::string* reason);

// The environment data of the running engine, and applying a read one.
void CaptureEnvironment(Engine& e, EnvironmentData* env);
void ApplyEnvironment(Engine& e, const EnvironmentData& env);

// Writes the global variables (with globalon), the environment data and
// the enabled logs.
void WritePersistentFiles(Engine& e);

// Start-up reads, the exit writes, globalon / filelog / labellog.
void InitPersistentFiles(Engine& e);

}  // namespace tvl
