// The updater's transport (WinHTTP) against the sandbox's TLS listener.
#include <gtest/gtest.h>

#include <atomic>

#include "support.h"
#include "text/text.h"
#include "update/https_get.h"

namespace orvex::windows_tests {
namespace {

using update::HttpsRequest;

// Fixture shared by the tests below: it reads the sandbox settings and the published payload that
// every download is compared with. A fatal failure in SetUp stops the test before any request is
// made.
struct HttpsGet : ::testing::Test {
  Sandbox sandbox;
  std::vector<std::uint8_t> payload;
  std::string payload_path = "/updates/windows/payload.bin";

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(load_sandbox(sandbox));
    payload = read_bytes(sandbox.releases / "payload.bin");
    // Several of WinHTTP's reads, so progress comes in more than one piece.
    ASSERT_GT(payload.size(), 256u * 1024) << "payload.bin is missing from " << utf8(sandbox.releases);
  }
};

// Downloads the payload through the extra CA and checks three things: the body equals the
// published file, the start callback runs exactly once with the announced length, and the chunk
// sizes add up to the file size.
TEST_F(HttpsGet, DownloadsThroughTheExtraCaWithProgress) {
  HttpsRequest request;
  request.url = sandbox.tls_origin + payload_path;
  request.extra_ca_file = sandbox.ca_file;
  request.timeout_ms = 60000;
  int started = 0;
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0, chunks = 0;
  // announced stays nullopt if on_started never runs, so the length check below fails then as
  // well.
  request.on_started = [&](std::optional<std::uint64_t> length) {
    ++started;
    announced = length;
  };
  request.on_chunk = [&](std::size_t n) {
    // Every chunk must come after exactly one start call; a chunk reported before the start is
    // counted as a failure.
    EXPECT_EQ(started, 1) << "a chunk before the start";
    received += n;
    ++chunks;
  };
  auto body = update::https_get(request);
  // https_get returns the body as bytes or an error as text. The streamed message is only
  // evaluated when the assertion fails, so std::get<std::string> reads the error only when there
  // is one.
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(body)) << std::get<std::string>(body);
  EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(body) == payload) << "the body differs from the published file";
  EXPECT_EQ(started, 1);
  EXPECT_EQ(announced, payload.size());
  EXPECT_EQ(received, payload.size());
  // This holds because SetUp requires a payload larger than 256 KiB.
  EXPECT_GT(chunks, 1u);
}

// Every case must end in an error whose lowercased text contains all of the case's words. No chunk
// may be reported in any case, the oversized file included.
TEST_F(HttpsGet, RefusesWhatItMustNotTake) {
  struct Case {
    const char* what;
    std::string url;
    std::string extra_ca;
    std::uint64_t max_bytes;
    std::vector<std::string> words;  // all must appear in the error, in any case
  };
  auto file = sandbox.tls_origin + payload_path;
  // In the last case the limit is the file size minus one. For example, a 300000-byte file gets a
  // limit of 299999.
  const Case cases[] = {
      {"a certificate from a CA the system does not trust", file, "", 0, {"certificate", "tls"}},
      {"a certificate from a CA other than the extra one", file, sandbox.other_ca_file, 0, {"certificate", "tls"}},
      {"a missing file", sandbox.tls_origin + "/updates/windows/missing.bin", sandbox.ca_file, 0,
       {"answered http 404"}},
      {"a plain HTTP address, though the server answers there", sandbox.http_origin + payload_path, sandbox.ca_file, 0,
       {"https"}},
      {"a file one byte over the limit", file, sandbox.ca_file, payload.size() - 1, {"larger than the allowed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpsRequest request;
    request.url = c.url;
    request.extra_ca_file = c.extra_ca;
    request.max_bytes = c.max_bytes;
    request.timeout_ms = 60000;
    std::uint64_t handed_out = 0;
    request.on_chunk = [&](std::size_t n) { handed_out += n; };
    auto body = update::https_get(request);
    ASSERT_TRUE(std::holds_alternative<std::string>(body)) << "succeeded";
    // Lowercasing lets words such as "tls" match however the message capitalises them.
    auto error = text::ascii_lower(std::get<std::string>(body));
    for (const auto& word : c.words) EXPECT_NE(error.find(word), std::string::npos) << error;
    // A refused transfer reports no bytes at all, not even part of the oversized file.
    EXPECT_EQ(handed_out, 0u);
  }
}

// Cancellation is checked in two cases: before any data arrives, and from inside the first chunk
// callback. Either way the result must be an error that mentions "cancelled".
TEST_F(HttpsGet, CancellingEndsTheTransfer) {
  struct Case {
    const char* what;
    bool from_the_start;
  };
  for (auto c : {Case{"cancelled before it began", true}, Case{"cancelled after the first chunk", false}}) {
    SCOPED_TRACE(c.what);
    HttpsRequest request;
    request.url = sandbox.tls_origin + payload_path;
    request.extra_ca_file = sandbox.ca_file;
    request.timeout_ms = 60000;
    // The first case starts already cancelled. In the second case, on_chunk sets the flag, so the
    // cancellation is seen after one chunk.
    std::atomic<bool> cancelled{c.from_the_start};
    std::uint64_t received = 0;
    request.cancelled = [&] { return cancelled.load(); };
    request.on_chunk = [&](std::size_t n) {
      received += n;
      cancelled = true;
    };
    auto body = update::https_get(request);
    ASSERT_TRUE(std::holds_alternative<std::string>(body)) << "the whole file came through";
    EXPECT_NE(std::get<std::string>(body).find("cancelled"), std::string::npos) << std::get<std::string>(body);
    // Fewer bytes than the whole file show that the transfer stopped early.
    EXPECT_LT(received, payload.size());
  }
}

}  // namespace
}  // namespace orvex::windows_tests
