// Where the shorts are cut, as a table of information documents and the ranges they give.
#include "media/clip_selection.h"

#include <gtest/gtest.h>

namespace kivo::media {
namespace {

struct SelectionCase {
  const char* name;
  const char* info;
  std::uint32_t count;
  std::uint32_t length;
  std::vector<ClipRange> want;
};

constexpr const char* kSpacingHeatmap =
    R"({"duration": 300, "heatmap": [
         {"start_time": 0, "end_time": 30, "value": 0.2},
         {"start_time": 30, "end_time": 60, "value": 1.0},
         {"start_time": 60, "end_time": 90, "value": 0.9},
         {"start_time": 90, "end_time": 120, "value": 0.5},
         {"start_time": 270, "end_time": 300, "value": 0.9},
         {"start_time": 150, "end_time": 180, "value": 0.7}]})";

const SelectionCase kCases[] = {
    // Centres 45 and 75 are exactly one length apart and both taken; of the two 0.9 segments
    // the earlier in the array comes first; the last range ends at the duration, unmoved.
    {"spacing is strict", kSpacingHeatmap, 3, 30, {{30, 60}, {60, 90}, {270, 300}}},
    {"more clips from the same heatmap",
     kSpacingHeatmap,
     5,
     30,
     {{30, 60}, {60, 90}, {90, 120}, {150, 180}, {270, 300}}},
    // The first range is moved back to 140..200; its stored centre 170 then rules out the
    // segment centred at 120, although the segment's own centre 195 would not have.
    {"clamping moves the centre",
     R"({"duration": 200, "heatmap": [
          {"start_time": 190, "end_time": 200, "value": 1.0},
          {"start_time": 115, "end_time": 125, "value": 0.9},
          {"start_time": 0, "end_time": 10, "value": 0.8},
          {"start_time": 50, "end_time": 60, "value": "0.95"}]})",
     3,
     60,
     {{0, 60}, {140, 200}}},
    // Found by fuzzing: a range moved back inside the video, at either end, landed on one
    // chosen before, although the segment's own centre was a clip length away from it.
    {"a range moved back from the end overlaps none",
     R"({"duration": 200, "heatmap": [
          {"start_time": 115, "end_time": 125, "value": 1.9},
          {"start_time": 190, "end_time": 200, "value": 1.0},
          {"start_time": 0, "end_time": 10, "value": 0.8}]})",
     3,
     60,
     {{0, 60}, {90, 150}}},
    {"a range moved forward from the start overlaps none",
     R"({"duration": 300, "heatmap": [
          {"start_time": 35, "end_time": 45, "value": 1.0},
          {"start_time": 5, "end_time": 15, "value": 0.9},
          {"start_time": 100, "end_time": 110, "value": 0.5}]})",
     3,
     30,
     {{25, 55}, {90, 120}}},
    {"segments beyond the end give one range there",
     R"({"duration": 100, "heatmap": [
          {"start_time": 190, "end_time": 210, "value": 1.0},
          {"start_time": 290, "end_time": 310, "value": 0.9}]})",
     2,
     30,
     {{70, 100}}},
    {"no heatmap", R"({"duration": 600})", 3, 60, {{120, 180}, {270, 330}, {420, 480}}},
    {"short video without heatmap", R"({"duration": 45})", 3, 60, {{0, 45}, {0, 45}, {3.75, 45}}},
    {"heatmap without a usable element",
     R"({"duration": 120, "heatmap": [{"start_time": 1, "end_time": 2}, {"start_time": null,
          "end_time": 5, "value": 1}, {"start_time": 1, "end_time": 2, "value": true}, 7, "x"]})",
     2,
     30,
     {{25, 55}, {65, 95}}},
    {"heatmap that is not an array",
     R"({"duration": 120, "heatmap": {"start_time": 1}})",
     2,
     30,
     {{25, 55}, {65, 95}}},
    {"no duration, even spacing", R"({"title": "x"})", 2, 30, {{0, 0}, {0, 0}}},
    {"no duration, peaks",
     R"({"duration": "10", "heatmap": [{"start_time": 40, "end_time": 50,
          "value": 1}]})",
     3,
     30,
     {{0, 0}}},
    // Negative and floating durations count as numbers.
    {"negative integer duration", R"({"duration": -60})", 1, 10, {{0, -60}}},
    {"fractional figures",
     R"({"duration": 100.5, "heatmap": [{"start_time": 10.25, "end_time": 20.75,
          "value": 3}]})",
     1,
     5,
     {{13, 18}}},
    {"one clip", R"({"duration": 10})", 1, 5, {{2.5, 7.5}}},
};

TEST(ClipSelection, Table) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = select_clips(Json::parse(c.info), c.count, c.length);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].start, c.want[i].start) << "range " << i;
      EXPECT_DOUBLE_EQ(got[i].end, c.want[i].end) << "range " << i;
    }
  }
}

TEST(ClipSelection, HeatmapPresenceCountsUnusableElements) {
  EXPECT_TRUE(has_heatmap(Json::parse(R"({"heatmap": [{"value": "x"}]})")));
  EXPECT_FALSE(has_heatmap(Json::parse(R"({"heatmap": []})")));
  EXPECT_FALSE(has_heatmap(Json::parse(R"({"heatmap": null})")));
  EXPECT_FALSE(has_heatmap(Json::parse("[1]")));
}

}  // namespace
}  // namespace kivo::media
