// Emptying a private folder that is used again (the fuzz entry's game folder).
#pragma once
#include <string>

namespace tvl {

// Removes everything inside the folder, never following symbolic links, and
// keeps the folder itself. Cheap when it is already empty.
void EmptyDirectory(const std::string& path);

}  // namespace tvl
