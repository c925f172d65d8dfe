// Uploaded pictures are judged by their bytes, never by a name or a declared type: the
// header must be PNG, JPEG or WebP and must state sane dimensions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"

namespace orvex::avatars {

struct ImageInfo {
  std::string mime;  // image/png, image/jpeg or image/webp
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The type and dimensions read from the file's own header; nothing for anything else.
std::optional<ImageInfo> inspectImage(std::string_view bytes);

// "data:<type>;base64,<text>" to its bytes; nothing when the form or the Base64 is wrong.
std::optional<std::string> decodeDataUrl(std::string_view url, std::string* declaredType = nullptr);
std::string encodeBase64(std::string_view bytes);

// The picture cropped to its centre square and re-encoded as a small WebP by `cwebp`; a
// failure when the tool is missing or cannot read the file.
http::Result<std::string> squareWebp(std::string_view bytes, const ImageInfo& info, int side);

}  // namespace orvex::avatars
