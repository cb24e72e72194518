#include "graphics/save_bmp.h"

#include <algorithm>

#include "core/engine.h"
#include "platform/files.h"

namespace tvl {
namespace {

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

}  // namespace

std::string EncodeBmp(ImageRecord& r) {
  if (!r.has_surface) return std::string();
  const Surface whole = Picture24(r);  // a split alpha picture is written as one surface
  const Surface& s = whole;
  // Pictures of up to 8 bits carry their palette: colours-used entries, or
  // the full palette when that is 0.
  const uint32_t full = static_cast<uint32_t>(s.palette.size() / 4);
  uint32_t entries = 0;
  if (s.bits <= 8) entries = r.bmp.colors_used != 0 ? std::min(r.bmp.colors_used, full) : full;
  // Above 8 bits no palette is written, so no colours are counted either
  // (a count without its entries would shift the rows for a reader).
  const uint32_t colors_used = s.bits <= 8 && r.bmp.colors_used != 0 ? entries : 0;
  const uint32_t offset = 54 + 4 * entries;
  const uint32_t image = static_cast<uint32_t>(s.stride) * static_cast<uint32_t>(s.height);

  std::string out;
  out.reserve(offset + image);
  out += "BM";
  Put32(out, offset + image);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(s.width));
  Put32(out, static_cast<uint32_t>(s.height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(s.bits));
  Put32(out, 0);  // compression
  Put32(out, 0);  // image size
  Put32(out, static_cast<uint32_t>(r.bmp.x_resolution));
  Put32(out, static_cast<uint32_t>(r.bmp.y_resolution));
  Put32(out, colors_used);
  Put32(out, 0);  // colours important
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* p = s.palette.data() + i * 4;
    out += static_cast<char>(p[0]);
    out += static_cast<char>(p[1]);
    out += static_cast<char>(p[2]);
    out += '\0';
  }
  for (int y = s.height - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(s.Row(y)), static_cast<size_t>(s.stride));

  r.bmp.header_size = 40;
  r.bmp.colors_used = colors_used;
  r.bmp.colors_important = 0;
  r.bmp.compression = 0;
  return out;
}

bool SaveBmp(GameFiles& files, ImageRecord& r, std::string_view name) {
  const std::string data = EncodeBmp(r);
  if (!r.has_surface) return false;
  return files.WriteAll(name, data);
}

void SaveBmpOrReport(Engine& e, ImageRecord& r, std::string_view name) {
  if (r.has_surface && !SaveBmp(e.files, r, name)) ReportWriteFailure(ToUtf8(name, e.code_page), e.files.last_error());
}

}  // namespace tvl
