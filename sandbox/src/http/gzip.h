// Compressed answers for clients that ask for them (every browser does): a worker's order list
// runs to megabytes of JSON that compresses some thirty times.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"

namespace orvex::http {

// A piece of a text compressed on its own: raw deflate ended on a byte boundary (a sync flush),
// so that pieces compressed apart, in any grouping, join into one gzip member. A long text
// whose pieces are mostly shared between answers is compressed piece by piece, once.
struct GzipPart {
  std::string deflated;
  unsigned long crc = 0;  // CRC-32 of the piece's text
  size_t size = 0;        // of the piece's text
};
// Level 3: near the best ratio for JSON at a fraction of the time.
GzipPart deflatePart(std::string_view text, int level = 3);
// The gzip member whose text is the parts' texts in order.
std::string joinGzip(const std::vector<const GzipPart*>& parts);
// The text of a gzip member (for a client that takes no compression).
std::string gunzip(std::string_view member);

// Whether the request's Accept-Encoding takes gzip (by name or by "*", with a q-value above 0).
bool acceptsGzip(const Request& req);

}  // namespace orvex::http
