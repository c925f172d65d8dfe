/*
 * Reads a video's length and frame size from its MP4 or WebM container header without decoding any
 * frames. For MP4, eachBox walks size-prefixed boxes: the top level is scanned for moov, and
 * inside it mvhd gives the timescale and duration, each trak gives a frame size and handler, and
 * mvex/mehd gives a fallback length. For WebM, a single linear pass reads EBML elements. It steps
 * into the container elements instead of skipping them, and collects the tick scale, the stated
 * duration, pixel sizes, cluster timecodes and block offsets. Both readers return nothing unless
 * the duration, width and height all come out positive.
 */
#include "media/video.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace orvex::media {
namespace {

// Reads n bytes as an unsigned big-endian number. The caller must have checked that at + n is in
// range and that n is at most 8.
std::uint64_t bigEndian(std::string_view b, size_t at, size_t n) {
  std::uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Splits whole seconds from the remainder so that ticks are never multiplied by 1000 directly. For
// example, 90500 ticks at 1000 per second give 90 * 1000 + 500 * 1000 / 1000 = 90500 ms. A zero
// rate gives 0, which makes both readers return nothing.
std::int64_t toMs(std::uint64_t ticks, std::uint64_t perSecond) {
  if (perSecond == 0) return 0;
  std::uint64_t whole = ticks / perSecond;
  if (whole > 100'000'000) return 100'000'000'000;  // absurd; large enough to fail any limit
  return static_cast<std::int64_t>(whole * 1000 + ticks % perSecond * 1000 / perSecond);
}

// ---- MP4: size-prefixed boxes ------------------------------------------------------------------

// Calls f(type, body) for each box in `data` until f answers false. False when a box's size
// does not fit what is there.
template <class F>
bool eachBox(std::string_view data, F&& f) {
  // Each box starts with a 4-byte size, which counts the header too, followed by a 4-byte type.
  size_t at = 0;
  while (at + 8 <= data.size()) {
    std::uint64_t size = bigEndian(data, at, 4);
    size_t header = 8;
    // A size of 1 means a 64-bit size follows the type, so the header becomes 16 bytes.
    if (size == 1) {
      if (at + 16 > data.size()) return false;
      size = bigEndian(data, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = data.size() - at;  // to the end of the file
    }
    // A size smaller than its own header, or larger than what is left, fails the whole walk.
    if (size < header || size > data.size() - at) return false;
    // When f answers false the walk stops early and counts as success.
    if (!f(data.substr(at + 4, 4), data.substr(at + header, static_cast<size_t>(size) - header))) return true;
    at += static_cast<size_t>(size);
  }
  // A full walk succeeds only if the boxes fill the data exactly. Leftover bytes fewer than 8 make
  // it false.
  return at == data.size();
}

struct Track {
  int width = 0, height = 0;
  std::string handler;
};

Track readTrak(std::string_view trak) {
  Track t;
  eachBox(trak, [&](std::string_view type, std::string_view body) {
    if (type == "tkhd" && !body.empty()) {
      // The width and height sit after the tkhd version-dependent fields, at 76 for version 0 and
      // at 88 for version 1. They are 16.16 fixed point, so shifting right by 16 keeps the whole
      // pixels: 0x01E00000 gives 480.
      size_t at = body[0] == 1 ? 88 : 76;
      if (body.size() >= at + 8) {
        t.width = static_cast<int>(bigEndian(body, at, 4) >> 16);
        t.height = static_cast<int>(bigEndian(body, at + 4, 4) >> 16);
      }
    } else if (type == "mdia") {
      eachBox(body, [&](std::string_view inner, std::string_view b) {
        // The handler type is bytes 8 to 11 of hdlr, after the version/flags and pre_defined
        // fields.
        if (inner == "hdlr" && b.size() >= 12) t.handler = std::string(b.substr(8, 4));
        return true;
      });
    }
    return true;
  });
  return t;
}

// ---- WebM: EBML elements -----------------------------------------------------------------------

struct Element {
  std::uint32_t id = 0;
  std::uint64_t size = 0;
  bool unknownSize = false;
  size_t headerBytes = 0;
};

// A variable-length integer: the count of leading zero bits of the first byte gives its length.
bool readVint(std::string_view b, size_t at, size_t maxLength, bool keepMarker, std::uint64_t& value, size_t& length,
              bool& allOnes) {
  // The position of the first set bit gives the length. For example, first byte 0x42 gives length
  // 2 and marker 0x40, so the value starts at 0x02 and the next byte is appended. A zero first
  // byte runs past maxLength and fails.
  if (at >= b.size()) return false;
  auto first = static_cast<unsigned char>(b[at]);
  length = 1;
  while (length <= maxLength && !(first & (0x80 >> (length - 1)))) ++length;
  if (length > maxLength || at + length > b.size()) return false;
  std::uint64_t marker = 0x80u >> (length - 1);
  // IDs keep the marker bit, sizes drop it. allOnes reports that every value bit is set, which
  // marks an unknown size.
  value = keepMarker ? first : (first & (marker - 1));
  allOnes = (first & (marker - 1)) == marker - 1;
  for (size_t i = 1; i < length; ++i) {
    auto byte = static_cast<unsigned char>(b[at + i]);
    allOnes = allOnes && byte == 0xff;
    value = value << 8 | byte;
  }
  return true;
}

// An ID is up to 4 bytes and keeps its marker; a size is up to 8 bytes and drops its marker.
// headerBytes is the sum of their lengths.
bool readElement(std::string_view b, size_t at, Element& e) {
  std::uint64_t id = 0, size = 0;
  size_t idLength = 0, sizeLength = 0;
  bool ignored = false, unknown = false;
  if (!readVint(b, at, 4, true, id, idLength, ignored)) return false;
  if (!readVint(b, at + idLength, 8, false, size, sizeLength, unknown)) return false;
  e = {static_cast<std::uint32_t>(id), size, unknown, idLength + sizeLength};
  return true;
}

// Only 4-byte and 8-byte floats are read; any other size yields 0, which means no stated duration.
double readFloat(std::string_view b, size_t at, std::uint64_t size) {
  if (size == 4) {
    auto bits = static_cast<std::uint32_t>(bigEndian(b, at, 4));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  if (size == 8) {
    std::uint64_t bits = bigEndian(b, at, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  return 0;
}

constexpr std::uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTracks = 0x1654AE6B, kTrackEntry = 0xAE,
                        kVideo = 0xE0, kCluster = 0x1F43B675, kBlockGroup = 0xA0;
constexpr std::uint32_t kTimecodeScale = 0x2AD7B1, kDuration = 0x4489, kPixelWidth = 0xB0, kPixelHeight = 0xBA,
                        kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlock = 0xA1;

// These are the elements whose children the WebM pass reads by moving to their body instead of
// skipping it.
bool isContainer(std::uint32_t id) {
  return id == kSegment || id == kInfo || id == kTracks || id == kTrackEntry || id == kVideo || id == kCluster ||
         id == kBlockGroup;
}

}  // namespace

std::optional<VideoHeader> readMp4(std::string_view bytes) {
  std::optional<std::string_view> moov;
  // Stops at the first moov. A bad box after moov therefore does not matter, but a bad box before
  // it, or no moov at all, gives nothing.
  if (!eachBox(bytes, [&](std::string_view type, std::string_view body) {
        if (type != "moov") return true;
        moov = body;
        return false;
      }) ||
      !moov)
    return std::nullopt;
  std::uint64_t timescale = 0, duration = 0, fragmented = 0;
  VideoHeader h;
  eachBox(*moov, [&](std::string_view type, std::string_view body) {
    if (type == "mvhd" && !body.empty()) {
      bool wide = body[0] == 1;
      // The mvhd body includes 4 bytes of version/flags. In version 1, 8-byte creation and
      // modification times put the timescale at 20 and an 8-byte duration at 24. In version 0 they
      // are at 12 and 16.
      if (body.size() >= (wide ? 32u : 20u)) {
        timescale = bigEndian(body, wide ? 20 : 12, 4);
        duration = bigEndian(body, wide ? 24 : 16, wide ? 8 : 4);
        if (duration == (wide ? ~std::uint64_t{0} : 0xffffffffu)) duration = 0;  // "unknown"
      }
    } else if (type == "trak") {
      auto t = readTrak(body);
      // A track counts if its handler is "vide", or if it has no handler but a positive size. The
      // largest width and height across such tracks win.
      if (t.handler == "vide" || (t.handler.empty() && t.width > 0 && t.height > 0)) {
        h.width = std::max(h.width, t.width);
        h.height = std::max(h.height, t.height);
      }
    } else if (type == "mvex") {
      // Fragmented files may state their whole length here instead.
      eachBox(body, [&](std::string_view inner, std::string_view b) {
        // The mehd fragment duration follows 4 bytes of version/flags and is 8 bytes in version 1,
        // 4 otherwise.
        if (inner == "mehd" && !b.empty() && b.size() >= (b[0] == 1 ? 12u : 8u))
          fragmented = bigEndian(b, 4, b[0] == 1 ? 8 : 4);
        return true;
      });
    }
    return true;
  });
  // The mvhd duration is preferred, and the mehd length is used only when it is zero or unknown.
  // Both are counted in the mvhd timescale.
  h.durationMs = toMs(duration ? duration : fragmented, timescale);
  if (h.durationMs <= 0 || h.width <= 0 || h.height <= 0) return std::nullopt;
  return h;
}

std::optional<VideoHeader> readWebm(std::string_view bytes) {
  std::uint64_t scale = 1'000'000;  // nanoseconds per tick unless the file says otherwise
  double stated = 0;
  std::uint64_t cluster = 0, lastTick = 0;
  VideoHeader h;
  size_t at = 0;
  // One pass over the elements, stepping into the containers that matter; this also walks
  // the clusters of live recordings, whose sizes are left open and whose header has no length.
  while (at < bytes.size()) {
    Element e;
    if (!readElement(bytes, at, e)) break;
    size_t body = at + e.headerBytes;
    // Entering a container's body keeps live recordings working, because their unknown-size
    // containers are never skipped by size.
    if (isContainer(e.id)) {
      at = body;
      continue;
    }
    // An unknown or oversized size on a leaf stops the pass. Whatever was read before that point
    // is still used.
    if (e.unknownSize || e.size > bytes.size() - body) break;
    auto size = static_cast<size_t>(e.size);
    if (e.id == kTimecodeScale && size >= 1 && size <= 8) scale = bigEndian(bytes, body, size);
    else if (e.id == kDuration) stated = readFloat(bytes, body, size);
    else if (e.id == kPixelWidth && size >= 1 && size <= 4) h.width = std::max(h.width, static_cast<int>(bigEndian(bytes, body, size)));
    else if (e.id == kPixelHeight && size >= 1 && size <= 4) h.height = std::max(h.height, static_cast<int>(bigEndian(bytes, body, size)));
    else if (e.id == kTimecode && size >= 1 && size <= 8) cluster = bigEndian(bytes, body, size);
    else if (e.id == kSimpleBlock || e.id == kBlock) {
      std::uint64_t track = 0;
      size_t length = 0;
      bool ignored = false;
      // A block body begins with a track-number vint, read only within this element, followed by a
      // signed 16-bit offset from the cluster timecode. For example, cluster 5000 and offset -20
      // give tick 4980.
      if (readVint(bytes.substr(0, body + size), body, 8, false, track, length, ignored) && length + 2 <= size) {
        auto relative = static_cast<std::int16_t>(bigEndian(bytes, body + length, 2));
        std::int64_t tick = static_cast<std::int64_t>(cluster) + relative;
        if (tick > 0) lastTick = std::max(lastTick, static_cast<std::uint64_t>(tick));
      }
    }
    at = body + size;
  }
  // The stated duration is in ticks of scale nanoseconds each. With the default scale, a stated
  // 12000 becomes 12000 * 1e6 / 1e6 = 12000 ms. Without a usable stated duration, the latest block
  // tick is converted the same way.
  if (stated > 0 && stated < 1e15) h.durationMs = static_cast<std::int64_t>(stated * static_cast<double>(scale) / 1e6);
  else h.durationMs = static_cast<std::int64_t>(static_cast<double>(lastTick) * static_cast<double>(scale) / 1e6);
  if (h.durationMs <= 0 || h.width <= 0 || h.height <= 0) return std::nullopt;
  return h;
}

// Picks the reader by exact MIME type.
std::optional<VideoHeader> readVideo(std::string_view mime, std::string_view bytes) {
  if (mime == "video/mp4") return readMp4(bytes);
  if (mime == "video/webm") return readWebm(bytes);
  return std::nullopt;
}

}  // namespace orvex::media
