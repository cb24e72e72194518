// The image specification grammar: a table of specs and the fields they
// set, and the malformed specs with their error kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/image.h"

namespace tvl {
namespace {

struct SpecCase {
  const char* spec;
  int trans_mode;  // -1: no mode tag
  int cells;
  int interval;
  std::vector<int32_t> intervals;
  int anim;
  const char* file;
};

TEST(ImageSpec, FieldsOfWellFormedSpecs) {
  const SpecCase cases[] = {
      {"cursor0.bmp", -1, 1, 0, {}, 0, "cursor0.bmp"},
      {":l/3,160,2;cursor0.bmp", kTransLeftUp, 3, 160, {}, 2, "cursor0.bmp"},
      {":a;face.bmp", kTransAlpha, 1, 0, {}, 0, "face.bmp"},
      {":c;bg.jpg", kTransCopy, 1, 0, {}, 0, "bg.jpg"},
      {":r;x.bmp", kTransRightUp, 1, 0, {}, 0, "x.bmp"},
      {": \t a/2,100,0;x.bmp", kTransAlpha, 2, 100, {}, 0, "x.bmp"},
      {":l/3,<100,200,300>,1;x.bmp", kTransLeftUp, 3, -1, {100, 200, 300}, 1, "x.bmp"},
      // Any single character separates the times; text up to a comma is skipped.
      {":c/2 cells,<5 7>,0;x.bmp", kTransCopy, 2, -1, {5, 7}, 0, "x.bmp"},
      {":c/2,500,3;x.bmp", kTransCopy, 2, kCellNever, {}, 3, "x.bmp"},
      // An unknown tag letter changes nothing; the last cell block wins.
      {":x/2,10,0/4,20,1;dir\\y.bmp", -1, 4, 20, {}, 1, "dir\\y.bmp"},
      {":/0,10,0;z.bmp", -1, 1, 10, {}, 0, "z.bmp"},  // at least one cell
      {"<b128>pic.bmp", -1, 1, 0, {}, 0, "pic.bmp"},
      {"<rgb 255,128,128>:c;bg.jpg", kTransCopy, 1, 0, {}, 0, "bg.jpg"},
      {":mmask.bmp;pic.bmp", kTransCopy, 1, 0, {}, 0, "pic.bmp"},
  };
  for (const SpecCase& c : cases) {
    ParsedSpec p;
    SpecError err;
    ASSERT_TRUE(ParseImageSpec(c.spec, &p, &err)) << c.spec;
    EXPECT_EQ(p.sets_mode ? p.trans_mode : -1, c.trans_mode) << c.spec;
    EXPECT_EQ(p.cell_count, c.cells) << c.spec;
    EXPECT_EQ(p.cell_interval, c.interval) << c.spec;
    EXPECT_EQ(p.cell_intervals, c.intervals) << c.spec;
    EXPECT_EQ(p.anim_mode, c.anim) << c.spec;
    EXPECT_EQ(p.file, c.file) << c.spec;
    EXPECT_EQ(p.has_tag, c.spec[0] == ':' || std::string(c.spec).find(">:") != std::string::npos) << c.spec;
  }
}

TEST(ImageSpec, KeysFiltersMaskAndPlaceholder) {
  ParsedSpec p;
  SpecError err;
  ASSERT_TRUE(ParseImageSpec(":#1a2B3c;k.bmp", &p, &err));
  EXPECT_EQ(p.trans_mode, kTransKey);
  EXPECT_TRUE(p.sets_rgb_key);
  EXPECT_EQ(p.key_red, 0x1a);
  EXPECT_EQ(p.key_green, 0x2b);
  EXPECT_EQ(p.key_blue, 0x3c);

  ASSERT_TRUE(ParseImageSpec(":!17;k.bmp", &p, &err));
  EXPECT_EQ(p.trans_mode, kTransKey);
  EXPECT_TRUE(p.sets_index_key);
  EXPECT_FALSE(p.sets_rgb_key);
  EXPECT_EQ(p.key_index, 17);

  ASSERT_TRUE(ParseImageSpec("<B300, rgb10,20,-5>x.bmp", &p, &err));
  EXPECT_TRUE(p.has_brightness);
  EXPECT_EQ(p.brightness, 300);
  EXPECT_TRUE(p.has_color_filter);
  EXPECT_EQ(p.filter_r, 10);
  EXPECT_EQ(p.filter_g, 20);
  EXPECT_EQ(p.filter_b, -5);
  EXPECT_FALSE(p.has_tag);

  ASSERT_TRUE(ParseImageSpec(":mparts\\m.bmp/1,0,0;pic.bmp", &p, &err));
  EXPECT_TRUE(p.has_mask);
  EXPECT_EQ(p.mask_name, "parts\\m.bmp");
  EXPECT_EQ(p.file, "pic.bmp");

  ASSERT_TRUE(ParseImageSpec("*12", &p, &err));
  EXPECT_TRUE(p.placeholder);
  EXPECT_TRUE(p.file.empty());
}

TEST(ImageSpec, StringImages) {
  ParsedSpec p;
  SpecError err;
  ASSERT_TRUE(ParseImageSpec(":s/24,26,2;#ffffff#ff0000Hello", &p, &err));
  EXPECT_TRUE(p.string_image);
  EXPECT_EQ(p.trans_mode, kTransAlpha);
  const StringImageSpec& s = p.string_spec;
  EXPECT_EQ(s.font_width, 24);
  EXPECT_EQ(s.font_height, 26);
  EXPECT_EQ(s.pitch, 2);
  EXPECT_FALSE(s.font_type_given);
  EXPECT_EQ(s.colors, (std::vector<uint32_t>{0xffffff, 0xff0000}));
  EXPECT_EQ(s.text, "Hello");

  ASSERT_TRUE(ParseImageSpec(":s/10 w,12,-1,3 type;#000001$7", &p, &err));
  EXPECT_EQ(p.string_spec.font_width, 10);
  EXPECT_EQ(p.string_spec.pitch, -1);
  EXPECT_TRUE(p.string_spec.font_type_given);
  EXPECT_EQ(p.string_spec.font_type, 3);
  EXPECT_EQ(p.string_spec.text_var, 7);

  // Without "/": the text window's font; at most 11 colours, the rest is text.
  std::string many = ":s";
  for (int i = 0; i < 12; ++i) many += "#00000" + std::to_string(i % 10);
  ASSERT_TRUE(ParseImageSpec(many + "x", &p, &err));
  EXPECT_EQ(p.string_spec.font_width, -1);
  EXPECT_EQ(p.string_spec.colors.size(), 11u);
  EXPECT_EQ(p.string_spec.text, "#000001x");
}

TEST(ImageSpec, MalformedSpecs) {
  const struct {
    const char* spec;
    SpecError error;
  } cases[] = {
      {"<x>a.bmp", SpecError::Tag},          // unknown filter letter
      {"<b10", SpecError::Tag},              // block not closed
      {"<rb1,2,3>a.bmp", SpecError::Tag},    // "gb" missing after "r"
      {"<rgb1,2 3>a.bmp", SpecError::Tag},   // comma missing between the numbers
      {":l/3;a.bmp", SpecError::Tag},        // no comma in the cell block
      {":l/3,100;a.bmp", SpecError::Tag},    // no comma before the mode
      {":l/3,<1,2>,0;a.bmp", SpecError::Tag},  // time list ends early
      {":l/2,<1,2,0;a.bmp", SpecError::Tag},   // time list not closed by ">"
      {":l/2,<1,2", SpecError::Tag},
      {":c", SpecError::Tag},                // no ";" before the file name
      {":#12xx56;a.bmp", SpecError::Tag},    // key not six hex digits
      {":s/10,12;#ffffffx", SpecError::Tag},  // third number missing
      {":s/10,12,0#ffffff", SpecError::Tag},  // no ";" after the numbers
      {":sHello", SpecError::StringColor},
      {":s/1,2,3;Hello", SpecError::StringColor},
  };
  for (const auto& c : cases) {
    ParsedSpec p;
    SpecError err = SpecError::None;
    EXPECT_FALSE(ParseImageSpec(c.spec, &p, &err)) << c.spec;
    EXPECT_EQ(err, c.error) << c.spec;
  }
}

}  // namespace
}  // namespace tvl
