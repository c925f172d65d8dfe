// Length and frame size of a short video, read from its container header (MP4 or WebM)
// without decoding anything, so that evidence limits can be checked on the service.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::media {

struct VideoHeader {
  std::int64_t durationMs = 0;
  int width = 0;
  int height = 0;
};

// Nothing when the container's header does not state both a length and a frame size.
std::optional<VideoHeader> readMp4(std::string_view bytes);
std::optional<VideoHeader> readWebm(std::string_view bytes);
// By MIME type ("video/mp4", "video/webm"); nothing for any other type.
std::optional<VideoHeader> readVideo(std::string_view mime, std::string_view bytes);

}  // namespace orvex::media
