// Text buttons: the links of the current page ("<" ... ">" in text lines,
// recorded by the text output engine) drawn in the link colours, their hit
// test, and the commands that read and change them.
#pragma once
#include <cstdint>

namespace tvl {

struct Engine;

// Draws link j at its start position in the active link colour or the link
// colour (a wrapped link in two parts) and shows the area.
void RedrawLink(Engine& e, int j, bool active);
// The index of the last link under the pointer (client pixels), or -1.
// Links with an id not above min_id are left out.
int LinkAt(Engine& e, int x, int y, int32_t min_id);
// The hit test of one link.
bool LinkHit(const Engine& e, int j, int x, int y);

}  // namespace tvl
