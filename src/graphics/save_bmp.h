// SaveBmp: the one picture writer of the engine, an uncompressed BMP file
// with 54 bytes of headers, the palette of 8-bit pictures and the rows
// bottom-up.
#pragma once
#include <string>
#include <string_view>

#include "graphics/image.h"

namespace tvl {

class GameFiles;
struct Engine;

// The file image of the record's surface; the header values written are
// stored back into the record. Empty when the record has no surface.
std::string EncodeBmp(ImageRecord& r);

// Writes the record's surface as a BMP file of the game folder, replacing
// the file atomically (an old file stays whole when the write fails). False
// when there is no surface or the file could not be written
// (files.last_error() says why); nothing is shown.
bool SaveBmp(GameFiles& files, ImageRecord& r, std::string_view name);
// SaveBmp for the script's picture commands: a failed write is reported on
// standard error, and the script goes on.
void SaveBmpOrReport(Engine& e, ImageRecord& r, std::string_view name);

}  // namespace tvl
