// Compressed answers for clients that ask for them (every browser does): a worker's order list
// runs to megabytes of JSON that compresses some thirty times.
#pragma once
#include <string>
#include <string_view>

#include "http/http.h"

namespace orvex::http {

// `data` as a gzip member. Level 3: near the best ratio for JSON at a fraction of the time.
std::string gzip(std::string_view data, int level = 3);

// Whether the request's Accept-Encoding takes gzip (by name or by "*", with a q-value above 0).
bool acceptsGzip(const Request& req);

}  // namespace orvex::http
