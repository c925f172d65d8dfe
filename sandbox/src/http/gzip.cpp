/*
 * Builds gzip answers from separately compressed pieces and reads them back. deflatePart
 * compresses one text as raw deflate ending on a sync flush, and records the text's CRC-32 and
 * length. joinGzip wraps a sequence of such parts in one gzip header, appends an empty final
 * block, and writes a trailer whose CRC is combined from the parts' CRCs without rereading their
 * texts. gunzip inflates a whole member, and acceptsGzip decides from Accept-Encoding which of the
 * two a client gets.
 */
#include "http/gzip.h"

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace orvex::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Lower-cases only a's characters, so b must already be lower case, as the literal passed by
// acceptsGzip is.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

GzipPart deflatePart(std::string_view text, int level) {
  z_stream zs{};
  // Window bits -15 give raw deflate with no zlib or gzip wrapper, since joinGzip writes the
  // single gzip header itself.
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: deflateInit2 failed");
  GzipPart part;
  // The bound covers the whole text; the flush marker and block headers fit in the margin.
  part.deflated.resize(deflateBound(&zs, static_cast<uLong>(text.size())) + 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(part.deflated.data());
  zs.avail_out = static_cast<uInt>(part.deflated.size());
  // One call with Z_SYNC_FLUSH emits all the input and ends on a byte boundary without a final
  // block, which is what lets parts be concatenated.
  int status = deflate(&zs, Z_SYNC_FLUSH);
  // Spare output space shows the flush finished; a full buffer could mean output is still pending.
  bool complete = status == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
  part.deflated.resize(zs.total_out);
  deflateEnd(&zs);
  if (!complete) throw std::runtime_error("gzip: deflate did not take the whole piece");
  part.deflated.shrink_to_fit();
  // The CRC of the uncompressed text, starting from 0, as crc32_combine in joinGzip expects.
  part.crc = crc32_z(0L, reinterpret_cast<const Bytef*>(text.data()), text.size());
  part.size = text.size();
  return part;
}

std::string joinGzip(const std::vector<const GzipPart*>& parts) {
  static constexpr char kHeader[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, '\xff'};  // deflate, no name, no time
  // Header, two-byte final block and eight-byte trailer, plus every part, so the output is
  // allocated once.
  size_t size = sizeof kHeader + 2 + 8;
  for (const auto* p : parts) size += p->deflated.size();
  std::string out;
  out.reserve(size);
  out.append(kHeader, sizeof kHeader);
  uLong crc = 0;
  std::uint64_t length = 0;
  for (const auto* p : parts) {
    out += p->deflated;
    // crc32_combine joins CRC(A) and CRC(B) given B's length; starting from 0 works because the
    // CRC of an empty text is 0.
    crc = crc32_combine(crc, p->crc, static_cast<z_off_t>(p->size));
    length += p->size;
  }
  // A fixed-Huffman block with the final bit set and only an end-of-block code, closing the
  // deflate stream after the last sync-flushed part.
  out += std::string_view("\x03\x00", 2);  // an empty final block
  // The trailer is CRC-32 then length, each little-endian; keeping only the low four bytes gives
  // the length modulo 2^32, as gzip's size field requires.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  return out;
}

std::string gunzip(std::string_view member) {
  z_stream zs{};
  // 15 + 16 tells zlib to expect a gzip header and trailer and to check the CRC.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::runtime_error("gzip: inflateInit2 failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  zs.avail_in = static_cast<uInt>(member.size());
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  // Inflates in 64 KiB rounds; the loop ends on Z_STREAM_END or any error, including Z_BUF_ERROR
  // when the input runs out before the member ends.
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
  }
  inflateEnd(&zs);
  // Truncated, corrupt or non-gzip input ends here with a throw; bytes after the first member are
  // not read.
  if (status != Z_STREAM_END) throw std::runtime_error("gzip: not a whole gzip member");
  return out;
}

bool acceptsGzip(const Request& req) {
  std::string header = req.header("accept-encoding");
  std::optional<bool> named, any;
  std::string_view rest = header;
  // Splits on commas: "br, gzip;q=0, *;q=1" sets named to false and any to true, and the result is
  // false because an explicit gzip entry wins over the wildcard.
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t semi = item.find(';');
    std::string_view coding = trim(item.substr(0, semi));
    bool wanted = true;
    if (semi != std::string_view::npos) {
      std::string_view param = trim(item.substr(semi + 1));
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        wanted = std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
    }
    if (sameName(coding, "gzip")) named = wanted;
    else if (coding == "*") any = wanted;
  }
  // An absent or empty header yields false.
  return named.value_or(any.value_or(false));
}

}  // namespace orvex::http
