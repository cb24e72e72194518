// The text window: its defaults, the text layer, showing and hiding the
// window with its effect, the page clear, the window layer of composition
// and the line feed of the text cursor.
#pragma once
#include <cstdint>
#include <string>

#include "graphics/graphics_state.h"
#include "platform/surface.h"

namespace tvl {

struct Engine;

// Registers the reset steps, the script-load defaults, the `game` step and
// the composition hooks of the text display.
void InitTextSubsystem(Engine& e);

// The defaults of every script load: settings, kinsoku lists in the game's
// code page, sprite font off, font plug-in off.
void SetTextDefaults(Engine& e);

// The text layer at the screen size (made or remade when the size changed).
void EnsureTextLayer(Engine& e);
// Both planes of the text layer := 0.
void ClearTextLayer(Engine& e);

// The window rectangle as shown and hidden: (x1, y1) to (x2 + 1, y2 + 1).
DirtyRect TextWindowArea(const Engine& e);

// Show window: the window (and its chips) into the composition, the area
// recomposed and shown with the window effect.
void ShowTextWindow(Engine& e);
// The hide step: when the window is shown and the erase mode is not 0 (or
// `force`), takes it (and its chips) out of the composition and shows the
// area without it through the window effect.
void HideTextWindow(Engine& e, bool force = false);
// Shows or hides the window chips (sprites of windowchip); widens area and
// the dirty rectangle by the chips that changed.
void SetWindowChipsVisible(Engine& e, int32_t visible, DirtyRect* area);
// erasetextwindow 2: ld, cl and tal leave the window alone.
bool TextWindowKept(const Engine& e);

// New page: cursor 0/0, links emptied, skip-to-page-end off, text layer
// cleared, current face := default face; a shown window is redrawn at once.
void NewPage(Engine& e);
// textclear: the same after committing the log page, without touching the
// links.
void ClearTextPage(Engine& e);

// The text-window layer of composition over the composed area: the window
// background (darkening colour or image) and the text layer.
void DrawTextWindowLayer(Engine& e, Surface& scene, const Rect& area);

// Composes rect and shows it with the window effect, or at once.
void ShowWithWindowEffect(Engine& e, const DirtyRect& rect);
void ShowAtOnce(Engine& e, const DirtyRect& rect);

// Explicit line feed: a newline to the log, column 0, next line; a line
// beyond the window is the overflow error.
void ExplicitLineFeed(Engine& e);

// Pen of the text cursor (column, line) by the placement formulas, with the
// ruby offsets when ruby is on for the line.
void CursorPen(const Engine& e, int column, int line, bool ruby_line, int* pen_x, int* pen_y);

}  // namespace tvl
