// The per-user data folder and the file facts the save code needs that the
// game-folder resolver does not give: whether a folder can be written, and
// a file's modification time in local time.
#pragma once
#include <string>

#include "platform/os.h"

namespace tvl {

// $XDG_DATA_HOME/torvellan, or ~/.local/share/torvellan; "" when neither
// XDG_DATA_HOME nor HOME is set to an absolute path.
std::string UserDataFolder();
// True when the folder exists and a file can be created in it.
bool IsWritableFolder(const std::string& path);
// Creates the folder and its missing parents (mode 0700 for new ones).
bool MakeFolders(const std::string& path);
// The last path component of a folder ("/games/My Game/" gives "My Game").
std::string FolderName(const std::string& path);
// The modification time of a file in local time (month 1-12, the full year).
bool FileModifiedLocal(const std::string& path, LocalDateTime* out);

}  // namespace tvl
