/*
 * Checks the readers that turn a command's JSON argument into DownloadOptions or ShortsOptions,
 * the lookups from key to field number, and the writers that turn DownloadProgress and VideoInfo
 * into JSON. Every input is parsed from text through the parse helper before a reader sees it.
 * ReaderMessages compares each rejected argument's whole error text. LenientAsToPresence shows
 * that missing or unknown keys fall back to defaults and that arrays fill fields by position.
 * WrittenInDeclarationOrder pins the exact output text, including how numbers that are not finite
 * are written.
 */
#include "media/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo::media {
namespace {

// A text that is not JSON fails the current test without stopping it and prints the text; j is
// returned as parse_json left it.
Json parse(const std::string& text) {
  Json j;
  EXPECT_TRUE(parse_json(text, j)) << text;
  return j;
}

// One row per reader message: the command, its argument object and the whole answer.
TEST(Records, ReaderMessages) {
  // command picks which reader runs, args is the JSON text of the whole argument object, and text
  // is the exact error expected.
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  // Numbers are judged by their JSON form, not their value: 1e3 is reported as floating point
  // `1000.0` and -0 as `-0.0`, so neither passes as an integer, while 4294967296 (2^32, one past
  // the u32 maximum) and -5 are integers out of range, which gives "invalid value" rather than
  // "invalid type".
  const Case cases[] = {
      {"download_video", R"({})",
       "invalid args `opts` for command `download_video`: command download_video missing required "
       "key opts"},
      {"generate_shorts", R"([])",
       "invalid args `opts` for command `generate_shorts`: command generate_shorts missing "
       "required key opts"},
      {"download_video", R"({"opts":{"gif_fps":12.5}})",
       "invalid args `opts` for command `download_video`: invalid type: floating point `12.5`, "
       "expected u32"},
      {"download_video", R"({"opts":{"gif_width":-1}})",
       "invalid args `opts` for command `download_video`: invalid value: integer `-1`, expected "
       "u32"},
      {"download_video", R"({"opts":{"gif_width":4294967296}})",
       "invalid args `opts` for command `download_video`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"download_video", R"({"opts":{"duration_seconds":212.0}})",
       "invalid args `opts` for command `download_video`: invalid type: floating point `212.0`, "
       "expected u64"},
      {"download_video", R"({"opts":{"duration_seconds":-5}})",
       "invalid args `opts` for command `download_video`: invalid value: integer `-5`, expected "
       "u64"},
      {"download_video", R"({"opts":{"duration_seconds":1e3}})",
       "invalid args `opts` for command `download_video`: invalid type: floating point `1000.0`, "
       "expected u64"},
      {"download_video", R"({"opts":{"duration_seconds":"9"}})",
       "invalid args `opts` for command `download_video`: invalid type: string \"9\", expected "
       "u64"},
      {"download_video", R"({"opts":{"gif_fps":-0}})",
       "invalid args `opts` for command `download_video`: invalid type: floating point `-0.0`, "
       "expected u32"},
      {"generate_shorts", R"({"opts":{"shorts_count":"3"}})",
       "invalid args `opts` for command `generate_shorts`: invalid type: string \"3\", expected "
       "u32"},
      {"download_video", R"({"opts":{"url":null}})",
       "invalid args `opts` for command `download_video`: invalid type: null, expected a string"},
      {"download_video", R"({"opts":{"sponsorblock":1}})",
       "invalid args `opts` for command `download_video`: invalid type: integer `1`, expected a "
       "boolean"},
      {"download_video", R"({"opts":{"subtitle_auto":[true]}})",
       "invalid args `opts` for command `download_video`: invalid type: sequence, expected a "
       "boolean"},
      {"download_video", R"({"opts":{"format_id":{}}})",
       "invalid args `opts` for command `download_video`: invalid type: map, expected a string"},
      {"download_video", R"({"opts":null})",
       "invalid args `opts` for command `download_video`: invalid type: null, expected struct "
       "DownloadOptions"},
      {"download_video", R"({"opts":"x"})",
       "invalid args `opts` for command `download_video`: invalid type: string \"x\", expected "
       "struct DownloadOptions"},
      {"generate_shorts", R"({"opts":7})",
       "invalid args `opts` for command `generate_shorts`: invalid type: integer `7`, expected "
       "struct ShortsOptions"},
      // Members are read in byte order of their keys: gif_fps comes before url.
      {"download_video", R"({"opts":{"url":5,"gif_fps":"x"}})",
       "invalid args `opts` for command `download_video`: invalid type: string \"x\", expected "
       "u32"},
      {"download_video", R"({"opts":{"url":5,"Zed":1,"duration_seconds":true}})",
       "invalid args `opts` for command `download_video`: invalid type: boolean `true`, expected "
       "u64"},
      {"generate_shorts", R"({"opts":["u","d",1,2,"blur","",7]})",
       "invalid args `opts` for command `generate_shorts`: invalid length 7, expected fewer "
       "elements in array"},
      {"generate_shorts", R"({"opts":["u",3]})",
       "invalid args `opts` for command `generate_shorts`: invalid type: integer `3`, expected a "
       "string"},
      {"download_video", R"({"opts":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})",
       "invalid args `opts` for command `download_video`: invalid type: integer `1`, expected a "
       "string"},
  };
  // Any command other than "download_video" is sent to the shorts reader.
  for (const auto& c : cases) {
    Json args = parse(c.args);
    std::string got = std::string(c.command) == "download_video"
                          ? parse_download_options_arg(args).error()
                          : parse_shorts_options_arg(args).error();
    EXPECT_EQ(got, c.text) << c.args;
  }
}

TEST(Records, LenientAsToPresence) {
  // With an empty object every field keeps its missing-key default: an empty string, false, or 0.
  auto empty = parse_download_options_arg(parse(R"({"opts":{}})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->url, "");
  EXPECT_FALSE(empty->subtitles_enabled);
  EXPECT_EQ(empty->duration_seconds, 0u);

  // A key in other letter case names no field; unknown keys are skipped unread.
  auto upper = parse_download_options_arg(parse(R"({"opts":{"URL":"x","other":null}})"));
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->url, "");

  // The largest values of each width are accepted: 4294967295 is the u32 maximum and
  // 18446744073709551615 the u64 maximum, one below the 2^32 case rejected above.
  auto full = parse_download_options_arg(parse(
      R"({"opts":{"url":"u","format_id":"mp4-720","output_dir":"/o","subtitles_enabled":true,
      "subtitle_langs":"ko","subtitle_auto":true,"subtitle_embed":true,"sponsorblock":true,
      "rate_limit":"5","cookies_browser":"firefox","split_chapters":true,"download_section":"a-b",
      "live_from_start":true,"gif_fps":4294967295,"gif_width":640,
      "duration_seconds":18446744073709551615}})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->format_id, "mp4-720");
  EXPECT_TRUE(full->live_from_start);
  EXPECT_EQ(full->gif_fps, 4294967295u);
  EXPECT_EQ(full->duration_seconds, 18446744073709551615u);

  // An array fills fields by position; the rest keep their missing-key values.
  auto arr = parse_download_options_arg(parse(R"({"opts":["a","webm"]})"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->url, "a");
  EXPECT_EQ(arr->format_id, "webm");
  EXPECT_EQ(arr->output_dir, "");

  // By position the shorts record reads url, a second string, shorts_count, clip_duration, the
  // crop text and cookies_browser, so cookies_browser is sixth; a seventh element is what makes
  // the seven-element case above fail.
  auto shorts = parse_shorts_options_arg(parse(R"({"opts":["u","d",3,30,"blur","chrome"]})"));
  ASSERT_TRUE(shorts);
  EXPECT_EQ(shorts->shorts_count, 3u);
  EXPECT_EQ(shorts->clip_duration, 30u);
  EXPECT_EQ(shorts->cookies_browser, "chrome");
}

// Field numbers count from 1 in declaration order, with duration_seconds the sixteenth and last
// download field; the lookup is case-sensitive, and a key of the other record gives nullopt.
TEST(Records, FieldNumbers) {
  EXPECT_EQ(download_options_field("url"), 1);
  EXPECT_EQ(download_options_field("duration_seconds"), 16);
  EXPECT_EQ(download_options_field("URL"), std::nullopt);
  EXPECT_EQ(shorts_options_field("cookies_browser"), 6);
  EXPECT_EQ(shorts_options_field("format_id"), std::nullopt);
}

TEST(Records, WrittenInDeclarationOrder) {
  DownloadProgress p;
  // percent is a double, so the whole number 50 is written as 50.0; strings never set are written
  // as "" rather than left out.
  p.percent = 50;
  p.status = "downloading";
  p.current_part = 2;
  p.total_parts = 5;
  EXPECT_EQ(
      dump_json(serialize_download_progress(p)),
      R"({"percent":50.0,"speed":"","eta":"","total_size":"","status":"downloading","message":"","current_part":2,"total_parts":5})");
  // NaN and infinity both become JSON null, because JSON has no form for them.
  p.percent = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(serialize_download_progress(p)["percent"].dump(), "null");
  p.percent = INFINITY;
  EXPECT_EQ(dump_json(serialize_download_progress(p)).substr(0, 15), R"({"percent":null)");
  p.percent = 42.5;
  EXPECT_EQ(serialize_download_progress(p)["percent"].dump(), "42.5");

  // duration is written as the integer 10 and max_abr as 128.0, so only max_abr and max_fps are
  // doubles here; the non-ASCII title is kept as is, with only the quotes escaped.
  VideoInfo v;
  v.title = "제목 \"q\"";
  v.duration = 10;
  v.max_fps = 29.97;
  v.max_abr = 128;
  v.is_live = true;
  EXPECT_EQ(
      dump_json(serialize_video_info(v)),
      R"({"title":"제목 \"q\"","duration":10,"thumbnail":"","uploader":"","view_count":0,"max_height":0,"max_fps":29.97,"max_abr":128.0,"max_vcodec":"","max_acodec":"","is_live":true,"chapter_count":0})");
}

}  // namespace
}  // namespace kivo::media
