// Save-image reader: arbitrary bytes (after two shape bytes: the global
// border and the array elements the running game declares) are refused or
// read into an image that writes back and reads again to the same image;
// a read position found from its lines and colons lies inside the script.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "persist/save_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvl;
  if (size < 2) return 0;
  ImageShape shape;
  shape.var_border = data[0] < 128 ? 200 : (data[0] - 128) * 32;
  shape.array_elements = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  SaveImage im;
  std::string reason;
  if (!ReadImage(bytes, shape, &im, &reason)) {
    if (reason.empty()) abort();
    return 0;
  }
  if (im.stack.size() > 1000 || im.sprites.size() != 1000 || im.nums.size() != size_t(shape.var_border)) abort();
  if (im.log_pages.size() > bytes.size() || im.line < 0 || im.colons < 0) abort();
  std::string out;
  WriteImageHead(im, &out);
  WriteImageTail(im, &out);
  SaveImage again;
  if (!ReadImage(out, shape, &again, &reason)) abort();
  std::string out2;
  WriteImageHead(again, &out2);
  WriteImageTail(again, &out2);
  if (out2 != out) abort();
  static const std::string script = "*define\ngame\n*start\nmov %1,1:mov %2,2\n\nend\n";
  int32_t pos = -1;
  if (LineColonsToPosition(script, im.line, im.colons, &pos) && (pos < 0 || size_t(pos) > script.size())) abort();
  return 0;
}
