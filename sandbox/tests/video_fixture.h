// Small MP4 and WebM files built by hand: just the header boxes and elements a player reads
// for length and frame size, and a few bytes of stand-in media data.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvex::test {

// Writes the low n bytes of v most significant first and drops any higher bits; bytesOf(0x0102, 4)
// is "\0\0\x01\x02".
inline std::string bytesOf(std::uint64_t v, int n) {
  std::string out(static_cast<size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v & 0xff);
  return out;
}

inline std::string box(const std::string& type, const std::string& body) {
  // The 4-byte size counts the 8 header bytes as well as the body, so a 12-byte body gets size 20.
  return bytesOf(8 + body.size(), 4) + type + body;
}

struct Mp4Layout {
  std::uint32_t timescale = 1000;
  std::uint64_t duration = 1000;
  int width = 640, height = 360;
  // Selects the longer header layout: 8-byte times and duration in mvhd, and 32 rather than 20
  // bytes of fields before the matrix in tkhd.
  bool wide = false;        // version 1 mvhd/tkhd
  bool soundFirst = false;  // a sound track ahead of the video track
  // Zero leaves out mvex and its mehd; any other value is written there as a 4-byte duration.
  std::uint64_t fragmentDuration = 0;
  // Puts the media data box between ftyp and moov instead of after moov.
  bool moovLast = false;
};

inline std::string tkhd(bool wide, int width, int height) {
  std::string b = std::string(1, wide ? '\1' : '\0') + std::string(3, '\0');
  b += std::string(wide ? 32 : 20, '\0');  // times, track id, reserved, duration
  b += std::string(8, '\0') + std::string(8, '\0');  // reserved, layer, group, volume, reserved
  b += std::string(36, '\0');                        // matrix
  // Width and height go in as 16.16 fixed point, so 1280 becomes 1280 << 16 in 4 bytes; only
  // values below 65536 survive the 4-byte cut.
  b += bytesOf(static_cast<std::uint64_t>(width) << 16, 4) + bytesOf(static_cast<std::uint64_t>(height) << 16, 4);
  return box("tkhd", b);
}

inline std::string trak(bool wide, int width, int height, const std::string& handler) {
  // The handler type sits after 8 zero bytes, followed by 12 zero bytes and a NUL-terminated name;
  // readers use it to tell sound tracks from video tracks.
  std::string hdlr = box("hdlr", std::string(8, '\0') + handler + std::string(12, '\0') + "handler" + '\0');
  return box("trak", tkhd(wide, width, height) + box("mdia", hdlr));
}

inline std::string mp4(const Mp4Layout& s) {
  std::string ftyp = box("ftyp", std::string("isom") + bytesOf(512, 4) + "isomiso2mp41");
  // Version 0 has 4-byte creation and modification times and a 4-byte duration; version 1 has
  // 8-byte times and an 8-byte duration. In both, the timescale comes right before the duration.
  std::string mvhd = s.wide ? std::string("\1\0\0\0", 4) + std::string(16, '\0') + bytesOf(s.timescale, 4) + bytesOf(s.duration, 8)
                            : std::string(4, '\0') + std::string(8, '\0') + bytesOf(s.timescale, 4) + bytesOf(s.duration, 4);
  mvhd = box("mvhd", mvhd + std::string(80, '\0'));
  std::string tracks;
  // The sound track has a zero frame size and is placed first, so a reader that takes the first
  // track's size would report 0 by 0.
  if (s.soundFirst) tracks += trak(s.wide, 0, 0, "soun");
  // Width and height both zero leave out the video track altogether, which is what the "no video
  // track" cases rely on.
  if (s.width || s.height) tracks += trak(s.wide, s.width, s.height, "vide");
  std::string mvex = s.fragmentDuration ? box("mvex", box("mehd", std::string(4, '\0') + bytesOf(s.fragmentDuration, 4))) : "";
  std::string moov = box("moov", mvhd + tracks + mvex);
  std::string mdat = box("mdat", "stand-in media data");
  return s.moovLast ? ftyp + mdat + moov : ftyp + moov + mdat;
}

// ---- WebM ---------------------------------------------------------------------------------------

inline std::string ebml(std::uint32_t id, const std::string& body, bool openSize = false) {
  // The id takes as many bytes as its value needs: an id above 0xff but at most 0xffff is written
  // in 2 bytes.
  std::string idBytes = id > 0xffffff ? bytesOf(id, 4) : id > 0xffff ? bytesOf(id, 3) : id > 0xff ? bytesOf(id, 2) : bytesOf(id, 1);
  // Every size is written in its 8-byte form. An open size sets all of its value bits, which the
  // EBML format reads as an unknown size, so readers cannot skip to the element's end.
  std::string size = openSize ? std::string("\x01\xff\xff\xff\xff\xff\xff\xff", 8) : bytesOf(0x0100000000000000ull | body.size(), 8);
  return idBytes + size + body;
}

struct WebmLayout {
  std::uint64_t scale = 1'000'000;
  double duration = 1000;  // ticks; 0 leaves the element out
  int width = 640, height = 480;
  bool floatDuration = false;
  // Each entry adds one cluster; only the last cluster's second block carries lastBlock as its
  // time.
  std::vector<std::uint64_t> clusters = {0};  // cluster timecodes, in ticks
  std::int16_t lastBlock = 0;                 // the last block's time within its cluster
};

inline std::string webm(const WebmLayout& s) {
  std::string header = ebml(0x1A45DFA3, ebml(0x4282, "webm"));
  std::string info = ebml(0x2AD7B1, bytesOf(s.scale, 4));
  // A duration of zero or less omits the element, leaving only the block times to give a length.
  if (s.duration > 0) {
    if (s.floatDuration) {
      float f = static_cast<float>(s.duration);
      std::uint32_t bits;
      // The float's bits are copied into an integer and written most significant byte first by
      // bytesOf, so the bytes come out the same on any host.
      std::memcpy(&bits, &f, 4);
      info += ebml(0x4489, bytesOf(bits, 4));
    } else {
      std::uint64_t bits;
      std::memcpy(&bits, &s.duration, 8);
      info += ebml(0x4489, bytesOf(bits, 8));
    }
  }
  std::string tracks;
  tracks += ebml(0xAE, ebml(0xD7, "\x01") + ebml(0x83, "\x02") + ebml(0xE1, ebml(0xB5, bytesOf(0x40E7700000000000ull, 8))));
  // Only the second track entry carries a frame size, as two 2-byte values, and it is added only
  // when width or height is nonzero.
  if (s.width || s.height)
    tracks += ebml(0xAE, ebml(0xD7, "\x02") + ebml(0x83, "\x01") +
                             ebml(0xE0, ebml(0xB0, bytesOf(static_cast<std::uint64_t>(s.width), 2)) +
                                            ebml(0xBA, bytesOf(static_cast<std::uint64_t>(s.height), 2))));
  std::string segment = ebml(0x1549A966, info) + ebml(0x1654AE6B, tracks);
  for (size_t i = 0; i < s.clusters.size(); ++i) {
    bool last = i + 1 == s.clusters.size();
    // The two bytes after the first byte hold the block's time within its cluster; casting
    // lastBlock to 16 bits keeps a negative time in two's complement.
    std::string block = std::string("\x82") + bytesOf(static_cast<std::uint16_t>(last ? s.lastBlock : 0), 2) + "\x80" + "frame";
    segment += ebml(0x1F43B675, ebml(0xE7, bytesOf(s.clusters[i], 4)) + ebml(0xA3, std::string("\x82\0\0\x80", 4) + "key") +
                                    ebml(0xA3, block),
                    s.duration == 0);
  }
  // With no duration, both the segment and every cluster get open sizes, as in a live recording.
  return header + ebml(0x18538067, segment, s.duration == 0);
}

}  // namespace orvex::test
