// Limits on decoded pictures: a total for all picture memory of the engine,
// and a check of the size a picture file declares against its file size,
// both before anything is decoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tvl {

// All surfaces together may hold this much (the environment variable
// TVL_PICTURE_BUDGET_MB, a number of MiB, replaces it).
constexpr int64_t kPictureBudgetBytes = int64_t{1} << 30;
int64_t PictureBudgetBytes();

// Width and height a BMP, PNG, JPEG or SPB file declares (by its bytes, the
// extension only choosing SPB); false when the bytes do not say.
bool DeclaredPictureSize(std::string_view ext, const uint8_t* data, size_t size, int64_t* width, int64_t* height);

// True when a picture of these bytes may be decoded: its declared size is
// possible for a file of this length in its format, and its pixels fit in
// the budget beside the pictures held now. Bytes of no known format pass.
bool PictureMayBeDecoded(std::string_view ext, const uint8_t* data, size_t size);

}  // namespace tvl
