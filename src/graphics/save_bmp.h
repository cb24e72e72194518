// SaveBmp: the one picture writer of the engine, an uncompressed BMP file
// with 54 bytes of headers, the palette of 8-bit pictures and the rows
// bottom-up.
#pragma once
#include <string>
#include <string_view>

#include "graphics/image.h"

namespace tvl {

class GameFiles;

// The file image of the record's surface; the header values written are
// stored back into the record. Empty when the record has no surface.
std::string EncodeBmp(ImageRecord& r);

// Writes the record's surface as a BMP file of the game folder (created or
// truncated). Nothing is reported; false when the file could not be written.
bool SaveBmp(GameFiles& files, ImageRecord& r, std::string_view name);

}  // namespace tvl
