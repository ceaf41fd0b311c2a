/*
 * Checks the video-information reader: finding the JSON line in the engine's output, rejecting
 * malformed JSON with positioned messages, naming codecs, and reducing a parsed document to a
 * VideoInfo. The summary helper parses text and passes the result to summarize_video_info, so the
 * summary tests feed JSON text and inspect fields. The syntax test holds check_json_syntax,
 * parse_json and parse_json_document to the same verdict and message for each input.
 */
#include "media/video_info.h"

#include <gtest/gtest.h>

#include "base/json_syntax.h"

namespace kivo::media {
namespace {

// A failed parse is recorded as a test failure, but summarize_video_info still runs on whatever j
// holds.
VideoInfo summary(const std::string& doc) {
  Json j;
  EXPECT_TRUE(parse_json(doc, j)) << doc;
  return summarize_video_info(j);
}

// The first brace-wrapped line wins once trimmed of whitespace, U+3000, no-break space and \r, so
// {"a":1} beats the later {"b":2}. The line need not be valid JSON, and a line starting with [
// does not count.
TEST(VideoInfo, FindJsonLine) {
  EXPECT_EQ(find_json_line("WARNING: x\n[info] y\n  {\"a\":1}\r\n{\"b\":2}\n"), "{\"a\":1}");
  EXPECT_EQ(find_json_line("\u3000{\"a\":1}\u00A0"), "{\"a\":1}");
  EXPECT_EQ(find_json_line("{last}"), "{last}");
  EXPECT_EQ(find_json_line("[1]\nnope\n"), std::nullopt);
  EXPECT_EQ(find_json_line(""), std::nullopt);
}

// Messages read "what at line L column C", with columns counting bytes from 1. An early end is
// reported at the last byte (column 6 for the 6-byte {"a":1), and an unexpected character at its
// own position (the x at column 9).
TEST(VideoInfo, JsonErrors) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: well-formed
  };
  const Case cases[] = {
      {R"({"title":"abc)", "EOF while parsing a string at line 1 column 13"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":[1,2)", "EOF while parsing a list at line 1 column 9"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
      {R"({"a":1}{"b":2})", "trailing characters at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":[1,]})", "trailing comma at line 1 column 9"},
      {R"({a:1})", "key must be a string at line 1 column 2"},
      {R"({"a":x})", "expected value at line 1 column 6"},
      {R"({"a":nul})", "expected ident at line 1 column 9"},
      {R"({"a":tru)", "EOF while parsing a value at line 1 column 8"},
      {R"({"a":01})", "invalid number at line 1 column 7"},
      {R"({"a":-x})", "invalid number at line 1 column 7"},
      {R"({"a":1.})", "invalid number at line 1 column 8"},
      {R"({"a":1e})", "invalid number at line 1 column 8"},
      {R"({"a":1e999})", "number out of range at line 1 column 10"},
      // The reader keeps its exponent in 32 bits: past that a number is out of range at the
      // digit that overflowed, unless it is negative or zero, which read as 0.
      {R"({"duration":333e9223372036854775806})", "number out of range at line 1 column 26"},
      {R"({"a":1e2147483648})", "number out of range at line 1 column 17"},
      {R"({"a":1e2147483647})", "number out of range at line 1 column 17"},
      {R"({"a":0.1e+99999999999})", "number out of range at line 1 column 20"},
      {R"({"a":1)" + std::string(400, '0') + "}", "number out of range at line 1 column 406"},
      {R"({"duration":0.05e-9223372036854775807})", nullptr},
      {R"({"a":0e99999999999999999999,"b":0.000e+99999999999,"c":-1e-99999999999})", nullptr},
      {R"({"a":0.)" + std::string(400, '0') + "1e400}", nullptr},
      // Strings are UTF-8 text: a fault is seen once the string has ended.
      {"{\"a\":\"x\xFFy\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"\xC3\":1}", "invalid unicode code point at line 1 column 4"},
      {"{\"a\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"a\":\"\xF0\x9F\x98\x80\xE2\x82\xAC\"}", nullptr},
      // Found by fuzzing: the JSON library ends a text at a NUL and skips a byte-order mark, so
      // every reader takes the checker's word.
      {std::string("3\0x", 3), "trailing characters at line 1 column 2"},
      {std::string("{\"a\":1}\0{", 9), "trailing characters at line 1 column 8"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"a":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"a":"\u12G4"})", "invalid escape at line 1 column 11"},
      {R"({"a":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 12"},
      {R"({"a":"\uD800x"})", "unexpected end of hex escape at line 1 column 13"},
      {"{\"a\":\"\t\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\n\"a\":1,\n}", "trailing comma at line 3 column 1"},
      {R"({"a":1e-999,"b":-0,"c":"\uD83D\uDE00","d":[[]],"e":{}})", nullptr},
  };
  // parse_json must succeed exactly when no error is expected. A well-formed text must also pass
  // the checker and parse_json_document, and a faulty one must give the expected message from
  // both.
  for (const auto& c : cases) {
    auto e = check_json_syntax(c.text);
    Json read;
    EXPECT_EQ(parse_json(c.text, read), !c.error) << c.text;
    if (!c.error) {
      EXPECT_FALSE(e) << c.text << ": " << json_error_to_string(*e);
      EXPECT_TRUE(parse_json_document(c.text)) << c.text;
      continue;
    }
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(json_error_to_string(*e), c.error) << c.text;
    EXPECT_EQ(parse_json_document(c.text).error(), c.error);
  }
  // Too small for a double reads as zero, as the checker lets it through.
  EXPECT_EQ((*parse_json_document(R"({"duration":0.05e-9223372036854775807})"))["duration"], 0.0);
  // 127 nested arrays pass; the 128th opening bracket, at column 128, exceeds the limit.
  std::string deep(127, '[');
  deep += std::string(127, ']');
  EXPECT_FALSE(check_json_syntax(deep));
  std::string too_deep(128, '[');
  too_deep += std::string(128, ']');
  EXPECT_EQ(json_error_to_string(*check_json_syntax(too_deep)),
            "recursion limit exceeded at line 1 column 128");
}

// Known families get fixed names: avc1 and H264 as H.264, av01 as AV1, hev1 and h265 as H.265,
// mp4a as AAC. Anything else becomes the upper-cased part before the first dot, so hvc1 gives
// HVC1, vp09 gives VP09, ec-3 gives EC-3, and straße gives STRASSE through full Unicode case
// mapping.
TEST(VideoInfo, CodecNames) {
  struct Case {
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {"avc1.640028", "H.264"}, {"H264", "H.264"},         {"av01.0.08M.08", "AV1"},
      {"vp9", "VP9"},           {"vp09.00.40.08", "VP09"}, {"vp8.0", "VP8"},
      {"hev1.1.6", "H.265"},    {"hvc1.2.4.L150", "HVC1"}, {"h265", "H.265"},
      {"opus", "Opus"},         {"mp4a.40.2", "AAC"},      {"AAC", "AAC"},
      {"mp3", "MP3"},           {"ec-3", "EC-3"},          {"", ""},
      {"flac", "FLAC"},         {"straße.1", "STRASSE"},
  };
  for (const auto& c : cases) EXPECT_EQ(codec_display_name(c.id), c.name) << c.id;
}

// The video side takes the greatest integer height, then the greatest fps among formats of that
// height, and reports that format's codec. The audio side takes the greatest abr. Here the
// audio-only and video-only entries each win their own side.
TEST(VideoInfo, FormatChoice) {
  auto a = summary(R"({"formats":[
      {"vcodec":"none","acodec":"opus","abr":130},
      {"vcodec":"avc1.640028","height":1080,"fps":30,"acodec":"none"}]})");
  EXPECT_EQ(a.max_height, 1080u);
  EXPECT_EQ(a.max_fps, 30);
  EXPECT_EQ(a.max_vcodec, "H.264");
  EXPECT_EQ(a.max_abr, 130);
  EXPECT_EQ(a.max_acodec, "Opus");

  // The later of equal frame rates wins; vp09 does not begin with vp9.
  auto tie = summary(R"({"formats":[
      {"vcodec":"avc1.640028","height":1080,"fps":30},
      {"vcodec":"vp09.00.40.08","height":1080,"fps":30},
      {"vcodec":"av01","height":720,"fps":60}]})");
  EXPECT_EQ(tie.max_vcodec, "VP09");

  // At 2160 the 24 fps VP9 beats 23.976 fps, and the 60 fps entry is ignored because its height is
  // lower.
  auto tall = summary(R"({"formats":[
      {"vcodec":"vp9","height":2160,"fps":24},{"vcodec":"avc1","height":1080,"fps":60},
      {"vcodec":"avc1","height":2160,"fps":23.976}]})");
  EXPECT_EQ(tall.max_height, 2160u);
  EXPECT_EQ(tall.max_fps, 24);
  EXPECT_EQ(tall.max_vcodec, "VP9");

  // Heights written as floats do not count; a height of integer 0 still matches max_height 0.
  auto floats = summary(R"({"formats":[
      {"vcodec":"avc1","height":1080.0,"fps":30},{"vcodec":"vp8","height":0,"fps":12}]})");
  EXPECT_EQ(floats.max_height, 0u);
  EXPECT_EQ(floats.max_fps, 12);
  EXPECT_EQ(floats.max_vcodec, "VP8");
  // With no integer height at all, no format matches, so fps stays 0 and the codec empty.
  auto only_floats = summary(R"({"formats":[{"vcodec":"avc1","height":1080.0,"fps":30}]})");
  EXPECT_EQ(only_floats.max_fps, 0);
  EXPECT_EQ(only_floats.max_vcodec, "");

  // One element may be both; the greater audio bit rate wins, the last of equal ones.
  auto both = summary(R"({"formats":[
      {"vcodec":"avc1","acodec":"mp4a.40.2","height":360,"abr":96},
      {"vcodec":"none","acodec":"opus","abr":50},
      {"acodec":"mp3","abr":96}]})");
  EXPECT_EQ(both.max_height, 360u);
  EXPECT_EQ(both.max_abr, 96);
  EXPECT_EQ(both.max_acodec, "MP3");

  // A formats value that is not an array leaves both codec names empty.
  auto none = summary(R"({"formats":"x"})");
  EXPECT_EQ(none.max_vcodec, "");
  EXPECT_EQ(none.max_acodec, "");
}

// An empty title is kept, while null becomes (제목 없음). Duration is floored (212.7 to 212), negative
// gives 0, and too large saturates at the 64-bit maximum. A view count written as a float gives 0.
// is_live follows is_live true or a live_status of is_live or is_upcoming, but not was_live. A
// non-string uploader reads as empty and non-array chapters as zero.
TEST(VideoInfo, Fields) {
  auto v = summary(R"({"title":"","duration":212.7,"view_count":1234,"uploader":"u",
      "thumbnail":"t","is_live":false,"live_status":"is_upcoming","chapters":[{},{}]})");
  EXPECT_EQ(v.title, "");
  EXPECT_EQ(v.duration, 212u);
  EXPECT_EQ(v.view_count, 1234u);
  EXPECT_EQ(v.uploader, "u");
  EXPECT_EQ(v.thumbnail, "t");
  EXPECT_TRUE(v.is_live);
  EXPECT_EQ(v.chapter_count, 2u);

  auto w = summary(R"({"title":null,"duration":-5,"view_count":1.5e6,"live_status":"was_live",
      "uploader":5,"chapters":null})");
  EXPECT_EQ(w.title, "(제목 없음)");
  EXPECT_EQ(w.duration, 0u);
  EXPECT_EQ(w.view_count, 0u);
  EXPECT_FALSE(w.is_live);
  EXPECT_EQ(w.uploader, "");
  EXPECT_EQ(w.chapter_count, 0u);

  EXPECT_EQ(summary(R"({})").duration, 0u);
  EXPECT_EQ(summary(R"({"duration":1e30})").duration, 18446744073709551615u);
  EXPECT_TRUE(summary(R"({"is_live":true})").is_live);
  EXPECT_TRUE(summary(R"({"live_status":"is_live"})").is_live);
}

}  // namespace
}  // namespace kivo::media
