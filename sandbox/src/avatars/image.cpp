/*
 * Reads image sizes from file headers, decodes and encodes base64 data URLs, and makes square WebP
 * avatars. The size readers look only at fixed header offsets, or at JPEG segment markers, and
 * never decode pixels. squareWebp writes the bytes into a private temporary folder and runs the
 * cwebp tool found through PATH, with its standard streams sent to /dev/null. It then checks the
 * output has a WebP header before returning it; the folder is removed on every return path.
 */
#include "avatars/image.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace orvex::avatars {
namespace {

std::uint32_t be16(std::string_view b, size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]);
}
std::uint32_t be32(std::string_view b, size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, size_t at) {
  return std::uint8_t(b[at]) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
std::uint32_t le24(std::string_view b, size_t at) { return le16(b, at) | (std::uint32_t(std::uint8_t(b[at + 2])) << 16); }

std::optional<ImageInfo> png(std::string_view b) {
  static const char sig[] = "\x89PNG\r\n\x1a\n";
  // The 8-byte signature must be followed by a chunk named IHDR at offset 12, whose big-endian
  // width and height sit at 16 and 20.
  if (b.size() < 24 || b.substr(0, 8) != std::string_view(sig, 8) || b.substr(12, 4) != "IHDR") return std::nullopt;
  return ImageInfo{"image/png", be32(b, 16), be32(b, 20)};
}

std::optional<ImageInfo> jpeg(std::string_view b) {
  if (b.size() < 4 || std::uint8_t(b[0]) != 0xFF || std::uint8_t(b[1]) != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (std::uint8_t(b[at]) != 0xFF) return std::nullopt;
    std::uint8_t marker = std::uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Standalone markers (SOI, RST0–7, TEM) carry no length field and take only two bytes.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
    std::uint32_t length = be16(b, at + 2);
    if (length < 2) return std::nullopt;
    // Frame headers are C0–CF apart from C4 (Huffman tables), C8 and CC (arithmetic coding); after
    // the 2-byte length and 1-byte precision come height at +5 and width at +7.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      return ImageInfo{"image/jpeg", be16(b, at + 7), be16(b, at + 5)};
    }
    // Skips the marker plus its length, which counts its own two bytes.
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<ImageInfo> webp(std::string_view b) {
  if (b.size() < 30 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return std::nullopt;
  auto chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    if (std::uint8_t(b[23]) != 0x9D || std::uint8_t(b[24]) != 0x01 || std::uint8_t(b[25]) != 0x2A) return std::nullopt;
    // Lossy VP8: after the 3-byte start code, each dimension is 14 bits, so the top two bits are
    // masked off.
    return ImageInfo{"image/webp", le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  }
  if (chunk == "VP8L") {
    if (std::uint8_t(b[20]) != 0x2F) return std::nullopt;
    std::uint32_t bits = le16(b, 21) | (std::uint32_t(le16(b, 23)) << 16);
    // Lossless VP8L packs width-1 and height-1 as 14-bit fields after the 0x2F signature byte,
    // hence the + 1.
    return ImageInfo{"image/webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  // VP8X stores canvas width-1 and height-1 as 24-bit little-endian values.
  if (chunk == "VP8X") return ImageInfo{"image/webp", std::int64_t(le24(b, 24)) + 1, std::int64_t(le24(b, 27)) + 1};
  return std::nullopt;
}

// A private scratch folder removed with everything in it when the conversion ends.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-avatar-XXXXXX").string();
    // mkdtemp fills in the XXXXXX and creates the folder; on failure dir stays empty, which
    // callers test.
    if (mkdtemp(tmpl.data())) dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

std::optional<ImageInfo> inspectImage(std::string_view bytes) {
  if (auto i = png(bytes)) return i;
  if (auto i = jpeg(bytes)) return i;
  return webp(bytes);
}

std::optional<std::string> decodeDataUrl(std::string_view url, std::string* declaredType) {
  if (url.substr(0, 5) != "data:") return std::nullopt;
  auto comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto head = url.substr(5, comma - 5);
  constexpr std::string_view kBase64 = ";base64";
  // Only base64 data URLs are accepted. Example: "data:image/png;base64,AAAA" has head
  // "image/png;base64", declared type "image/png", and decodes to 3 bytes.
  if (head.size() < kBase64.size() || head.substr(head.size() - kBase64.size()) != kBase64) return std::nullopt;
  if (declaredType) *declaredType = std::string(head.substr(0, head.size() - kBase64.size()));
  auto text = url.substr(comma + 1);
  // Every 4 base64 characters give at most 3 bytes; the extra 3 leave room.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // With no ignore set, any stray character stops decoding early; end must reach the text's end,
  // so trailing junk rejects the whole URL.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes room for the terminating zero, which must not stay in the string.
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

http::Result<std::string> squareWebp(std::string_view bytes, const ImageInfo& info, int side) {
  const auto unavailable = [] { return http::fail(503, "头像处理暂时不可用，请稍后重试。"); };
  Scratch scratch;
  if (scratch.dir.empty()) return unavailable();
  auto in = scratch.dir / "in";
  auto out = scratch.dir / "out.webp";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) return unavailable();
  }
  // Crops the centred square: a 400×300 image gives edge 300, x 50, y 0, then resizes it to side ×
  // side.
  auto edge = std::min(info.width, info.height);
  std::string x = std::to_string((info.width - edge) / 2), y = std::to_string((info.height - edge) / 2);
  std::string e = std::to_string(edge), s = std::to_string(side);
  std::string inPath = in.string(), outPath = out.string();
  // Fixed arguments; the only outside input is the file's content.
  std::vector<std::string> args = {"cwebp", "-quiet", "-q", "82", "-crop", x, y, e, e, "-resize", s, s, inPath, "-o",
                                   outPath};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "cwebp", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return unavailable();
  int status = 0;
  // waitpid is retried only when a signal interrupts it; any other error reports the service
  // unavailable.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return unavailable();
  // A failed or abnormal cwebp run is taken as an undecodable picture, hence 400 instead of 503.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return http::fail(400, "图片无法解码，请选择其他图片。");
  std::ifstream f(out, std::ios::binary);
  std::stringstream data;
  data << f.rdbuf();
  auto result = data.str();
  // Missing or unreadable output yields an empty string, which fails the WebP header check.
  if (!webp(result)) return unavailable();
  return result;
}

}  // namespace orvex::avatars
