// Avatars: a save names the version it replaces, the stored picture is a WebP made from the
// upload, and the answer carries the SHA-256 of the uploaded bytes so a lost answer can be
// checked instead of saving again. Files are judged by their bytes.
#include <gtest/gtest.h>

#include <sodium.h>

#include "http/write_once.h"
#include "market_fixture.h"

namespace orvex::test {
namespace {

// Two small real PNGs (3 × 2 red, 4 × 4 blue) and a real WebP.
const std::string kRedPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGM4oaEBQQxwFgBFdAaR8TH9JAAAAABJRU5ErkJggg==";
const std::string kBluePng =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGPQ0DgBRwzEcQC9QxGB0A2nPgAAAABJRU5ErkJggg==";
const std::string kBlueWebp =
    "UklGRjgAAABXRUJQVlA4ICwAAABwAQCdASoEAAQAAgA0JaACdAFAAAD+9Sdf/sHf/+g7//0Hf7VfVVPX36AAAA==";

std::string bytesOf(const std::string& base64) {
  std::string out(base64.size(), '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), base64.data(), base64.size(), nullptr,
                    &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

std::string toBase64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A PNG header claiming the given size, followed by `padding` bytes of nothing.
std::string pngHeader(std::uint32_t w, std::uint32_t h, size_t padding = 0) {
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (auto v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xFF));
  b.append(std::string("\x08\x02\0\0\0\0\0\0\0", 9));
  b.append(padding, '\0');
  return b;
}

std::string dataUrl(const std::string& type, const std::string& bytes) {
  return "data:" + type + ";base64," + toBase64(bytes);
}

TEST(AvatarsTest, PlayerSavesAgainstTheVersionAndProvesTheInput) {
  Sandbox s;
  Market m(s);
  auto p = m.player("avatar.player", "小满");
  auto start = s.get("/api/profiles/avatar", p.headers());
  EXPECT_EQ(start.json, (Json{{"inputSha256", nullptr}, {"version", 0}, {"url", nullptr}}));

  auto saved = s.put("/api/profiles/avatar", {{"data", "data:image/png;base64," + kRedPng}, {"version", 0}}, p.headers());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["version"], 1);
  EXPECT_EQ(saved.json["inputSha256"], http::sha256Hex(bytesOf(kRedPng)));
  auto url = saved.json["url"].get<std::string>();
  ASSERT_EQ(url.rfind("data:image/webp;base64,", 0), 0u);
  EXPECT_EQ(bytesOf(url.substr(23)).substr(8, 4), "WEBP");
  EXPECT_EQ(s.get("/api/profiles/avatar", p.headers()).json, saved.json);
  EXPECT_EQ(s.get("/api/workspace", p.headers()).json["records"]["account-avatar"]["url"], url);

  // The same save again (an answer lost, then a blind retry) is refused and changes nothing.
  auto again = s.put("/api/profiles/avatar", {{"data", "data:image/png;base64," + kBluePng}, {"version", 0}}, p.headers());
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_EQ(s.get("/api/profiles/avatar", p.headers()).json, saved.json);

  // A WebP upload, declared as something else: judged by its bytes.
  auto webp = s.put("/api/profiles/avatar", {{"data", "data:image/png;base64," + kBlueWebp}, {"version", 1}}, p.headers());
  ASSERT_EQ(webp.status, 200) << webp.body;
  EXPECT_EQ(webp.json["version"], 2);
  EXPECT_EQ(webp.json["inputSha256"], http::sha256Hex(bytesOf(kBlueWebp)));
}

TEST(AvatarsTest, FilesThatAreNotUsablePicturesAreRefused) {
  // Bodies as large as the service takes, so the size rule is the service's, not the transport's.
  auto options = sandboxOptions();
  options.maxBodyBytes = 16 * 1024 * 1024;
  Sandbox s(options);
  Market m(s);
  auto p = m.player("avatar.refused", "小满");
  struct Case {
    std::string name;
    Json data;
    int status;
  } cases[] = {
      {"gif", dataUrl("image/png", "GIF89a\x01\x00\x01\x00\x80\x00\x00"), 422},
      {"text named as png", dataUrl("image/png", "hello, not a picture"), 422},
      {"empty", "data:image/png;base64,", 422},
      {"not a data url", "avatar.png", 422},
      {"broken base64", "data:image/png;base64,@@@@", 422},
      {"not text", 42, 422},
      {"one byte over 2 MB", dataUrl("image/png", pngHeader(10, 10, 2'097'152 - 33 + 1)), 422},
      {"4001 × 3000", dataUrl("image/png", pngHeader(4001, 3000)), 422},
      {"zero width", dataUrl("image/png", pngHeader(0, 10)), 422},
      // Within the limits by its header, but its pixels cannot be decoded.
      {"4000 × 3000 header only", dataUrl("image/png", pngHeader(4000, 3000)), 400},
  };
  for (const auto& c : cases) {
    auto r = s.put("/api/profiles/avatar", {{"data", c.data}, {"version", 0}}, p.headers());
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_TRUE(hasDetail(r)) << c.name;
  }
  EXPECT_EQ(s.put("/api/profiles/avatar", {{"data", "data:image/png;base64," + kRedPng}}, p.headers()).status, 422);
  EXPECT_EQ(s.get("/api/profiles/avatar", p.headers()).json["version"], 0);
}

TEST(AvatarsTest, WorkerAvatarBelongsToTheIdentityAndItsPublicRecord) {
  Sandbox s;
  Market m(s);
  auto w = m.worker("avatar.worker", "阿九");
  auto start = s.get("/api/profiles/worker/avatar", w.headers());
  ASSERT_EQ(start.status, 200) << start.body;
  EXPECT_EQ(start.json["inputSha256"], nullptr);
  EXPECT_EQ(start.json["identityEpoch"], 1);
  auto version = start.json["profileVersion"].get<std::int64_t>();
  Json data = "data:image/png;base64," + kRedPng;

  auto otherEpoch = s.put("/api/profiles/worker/avatar", {{"data", data}, {"profileVersion", version}, {"expectedEpoch", 0}},
                          w.headers());
  EXPECT_EQ(otherEpoch.status, 409);
  EXPECT_EQ(otherEpoch.json["detail"], "打手身份已更新，请关闭后重新打开头像设置。");
  EXPECT_EQ(s.put("/api/profiles/worker/avatar", {{"data", data}, {"profileVersion", version + 5}, {"expectedEpoch", 1}},
                  w.headers())
                .status,
            409);
  // The player avatar path in the worker workspace and the worker path in the player's are not the same thing.
  EXPECT_EQ(s.put("/api/profiles/avatar", {{"data", data}, {"version", 0}}, w.headers()).status, 403);

  auto saved = s.put("/api/profiles/worker/avatar", {{"data", data}, {"profileVersion", version}, {"expectedEpoch", 1}},
                     w.headers());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["profileVersion"], version + 1);
  EXPECT_EQ(saved.json["inputSha256"], http::sha256Hex(bytesOf(kRedPng)));
  auto image = saved.json["image"].get<std::string>();
  EXPECT_EQ(image.rfind("data:image/webp;base64,", 0), 0u);
  bool listed = false;
  for (const auto& entry : s.get("/api/workers", w.headers()).json)
    if (entry["id"] == w.id) {
      listed = true;
      EXPECT_EQ(entry["image"], image);
      EXPECT_EQ(entry["profileVersion"], version + 1);
    }
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace orvex::test
