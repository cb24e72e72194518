// The save image: the engine state at a save point as one byte layout of
// 32-bit little-endian integers (I) and zero-terminated strings (S) in a
// fixed order. One walk (WalkHead, WalkTail) serves both directions: the
// writer appends each field to a buffer, the reader takes the same fields
// from a file's bytes, refusing anything that ends early or does not fit.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "persist/save_state.h"

namespace tvl {

struct Engine;

constexpr int32_t kImageFormat = 1;  // row 1; 0: an older image without rows 60-61

struct SavedSprite {
  std::string spec;
  int32_t x = 0, y = 0, visible = 0, cell = 0, alpha = 0;
};

// Every row of the image as plain values: what a save writes and what a load
// reads and checks before anything of the running game changes.
struct SaveImage {
  int32_t format = kImageFormat;                     // 1
  int32_t bold = 0, shadow = 0;                      // 2-3
  int32_t log_length = 0;                            // 4
  int32_t rmode = 1;                                 // 5
  std::array<int32_t, 3> text_color{};               // 6-8
  std::array<std::string, 2> cursor_spec;            // 9-10
  int32_t window_effect = 1, window_effect_ms = 0;   // 11-12
  std::string window_effect_mask;                    // 13
  std::array<int32_t, 8> window_layout{};            // 14-21
  int32_t window_color = 0;                          // 22
  int32_t text_speed = 0;                            // 23
  std::array<int32_t, 4> window_rect{};              // 24-27
  std::string window_image;                          // 28
  std::array<int32_t, 6> cursors{};                  // 29-34
  std::string background;                            // 35
  std::array<std::string, 3> standing_spec;          // 36-38
  std::array<int32_t, 3> standing_x{}, standing_y{}, standing_cell{}, standing_alpha{};  // 39-50
  std::vector<SavedSprite> sprites;                  // 51
  std::vector<int32_t> nums;                         // 52
  std::vector<std::string> strs;
  std::vector<int32_t> stack;                        // 53
  std::array<int32_t, 4> monocro{};                  // 54-57
  int32_t nega = 0;                                  // 58
  SavedMusic music;                                  // 59a-59i, 69-70, 83-84
  int32_t window_visible = 0;                        // 59j
  int32_t textmode = 1;                              // 59k
  KeptRows kept;                                     // 60, 61, 76, 77, 79, 80
  int32_t all_hidden = 0;                            // 63 (and 81)
  int32_t lookback_on = 1;                           // 64
  std::string button_picture;                        // 65
  std::vector<int32_t> arrays;                       // 66
  int32_t effect_speed = 0;                          // 67
  int32_t erase_mode = 1;                            // 68
  int32_t ruby_on = 0, ruby_w = -1, ruby_h = -1;     // 71-73
  std::string ruby_face;                             // 74
  int32_t ruby_mode = 0;                             // 75
  int32_t pretextgosub_done = 0;                     // 78
  int32_t extended_hidden = 0;                       // 82
  // The tail, rows 85-88.
  std::vector<std::string> log_pages;
  std::vector<std::string> second_list;
  int32_t line = 0, colons = 0;
};

// What the reader must know of the running game to take an image apart:
// the global border (row 52) and the element counts of the declared arrays
// (row 66).
struct ImageShape {
  int var_border = 200;
  size_t array_elements = 0;
};

// Appends rows 1-84 or 85-88 of the image.
void WriteImageHead(const SaveImage& im, std::string* out);
void WriteImageTail(const SaveImage& im, std::string* out);
// Reads rows 1-88; after them only a description ("\"text\"*") may follow.
// False with a reason when the bytes end early, hold impossible values or
// go on after row 88 with something else.
bool ReadImage(std::string_view bytes, const ImageShape& shape, SaveImage* im, std::string* reason);

// The engine state as an image (rows 1-84; the tail is filled by the save).
void CaptureImage(Engine& e, SaveImage* im);
ImageShape ShapeOf(const Engine& e);

// Rows 87-88 for a read position: the line ends before it and the colons
// from the start of its line up to and including the position.
void PositionToLineColons(std::string_view script, int32_t pos, int32_t* line, int32_t* colons);
// The read position for rows 87-88: just after the last of those colons.
// False when the script runs out first.
bool LineColonsToPosition(std::string_view script, int32_t line, int32_t colons, int32_t* pos);

}  // namespace tvl
