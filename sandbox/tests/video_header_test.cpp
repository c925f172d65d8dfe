// Reading a short video's length and frame size from its container header, on small files
// built here box by box and element by element.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/video.h"
#include "video_fixture.h"

namespace orvex::test {
namespace {

using media::readMp4;
using media::readWebm;

TEST(VideoHeader, Mp4StatesLengthAndTheVideoTracksFrame) {
  struct Case {
    const char* name;
    std::string file;
    std::int64_t ms;
    int width, height;
  };
  const Case cases[] = {
      {"version 0 boxes", mp4({.timescale = 1000, .duration = 12'500, .width = 1280, .height = 720}), 12'500, 1280, 720},
      {"version 1 boxes", mp4({.timescale = 90'000, .duration = 90'000ull * 61, .width = 1920, .height = 1080, .wide = true}),
       61'000, 1920, 1080},
      {"sound track first, its size ignored", mp4({.timescale = 600, .duration = 600 * 30, .width = 720, .height = 1280,
                                                   .soundFirst = true}),
       30'000, 720, 1280},
      {"fragmented: length in mehd", mp4({.timescale = 1000, .duration = 0, .width = 640, .height = 360, .fragmentDuration = 45'000}),
       45'000, 640, 360},
      {"moov after mdat", mp4({.timescale = 1000, .duration = 8'000, .width = 320, .height = 240, .moovLast = true}), 8'000, 320,
       240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = readMp4(c.file);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->durationMs, c.ms);
    EXPECT_EQ(h->width, c.width);
    EXPECT_EQ(h->height, c.height);
  }
}

TEST(VideoHeader, Mp4WithoutAHeaderItCanTrustIsUnread) {
  auto good = mp4({.timescale = 1000, .duration = 5'000, .width = 640, .height = 360});
  // Half the file stops inside a box whose size promises more bytes.
  std::string truncated = good.substr(0, good.size() / 2);
  std::string lying = good;
  // Overwriting the top byte of the first box's size makes ftyp claim far more bytes than follow
  // it.
  lying[0] = '\x7f';  // the first box claims more than the file holds
  const std::pair<const char*, std::string> cases[] = {
      {"no moov", std::string("\0\0\0\x10" "ftypisom\0\0\0\0", 16) + std::string("\0\0\0\x0cmdatabcd", 12)},
      {"unknown duration", mp4({.timescale = 1000, .duration = 0xffffffff, .width = 640, .height = 360})},
      {"zero timescale", mp4({.timescale = 0, .duration = 5'000, .width = 640, .height = 360})},
      {"no video track", mp4({.timescale = 1000, .duration = 5'000, .width = 0, .height = 0})},
      {"truncated", truncated},
      {"box larger than the file", lying},
      {"empty", ""},
  };
  for (const auto& [name, file] : cases) EXPECT_FALSE(readMp4(file)) << name;
}

TEST(VideoHeader, WebmStatesLengthOrItsBlocksDo) {
  struct Case {
    const char* name;
    std::string file;
    std::int64_t ms;
  };
  const Case cases[] = {
      {"duration as a double", webm({.duration = 59'000.0, .width = 1920, .height = 1080}), 59'000},
      {"duration as a float, scale 1 ms", webm({.duration = 15'000.0f, .width = 1280, .height = 720, .floatDuration = true}), 15'000},
      {"custom scale", webm({.scale = 100'000, .duration = 200'000.0, .width = 1280, .height = 720}), 20'000},
      // Live recordings leave the clusters' sizes open and state no length: the last block's time.
      {"no duration, open clusters", webm({.duration = 0, .width = 640, .height = 480, .clusters = {0, 30'000, 60'000}, .lastBlock = 1'500}),
       61'500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = readWebm(c.file);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->durationMs, c.ms);
    EXPECT_GT(h->width, 0);
  }
  auto sized = readWebm(webm({.duration = 1000.0, .width = 1080, .height = 1920}));
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->width, 1080);
  EXPECT_EQ(sized->height, 1920);
  // A stated length alone is not enough; the file also needs a track with a frame size.
  EXPECT_FALSE(readWebm(webm({.duration = 1000.0, .width = 0, .height = 0}))) << "no video track";
  // No duration element, and with the single default cluster at 0 and lastBlock 0, every block
  // time is 0.
  EXPECT_FALSE(readWebm(webm({.duration = 0, .width = 640, .height = 480}))) << "no length anywhere";
  // The header element's id and one size byte with nothing after them; there is no segment to
  // read.
  EXPECT_FALSE(readWebm(std::string("\x1a\x45\xdf\xa3\x80", 5))) << "header only";
}

}  // namespace
}  // namespace orvex::test
