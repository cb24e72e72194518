// Scripts saved as UTF-8 (with or without a byte-order mark) are converted
// once, at load, to the game's code page: the engine itself only ever reads
// code-page bytes.
#pragma once
#include <string>
#include <string_view>

#include "platform/utf8_convert.h"

namespace tvl {

struct Engine;

// At load: when the script buffer is UTF-8, converts every file of it to the
// code page (choosing the code page first when the command line leaves it
// to the engine: CP932 when the text has kana, else GBK) and marks the
// script as converted. A character the code page cannot hold is a start-up
// failure naming the file, the line and the character.
void ConvertUtf8Script(Engine& e);

}  // namespace tvl
