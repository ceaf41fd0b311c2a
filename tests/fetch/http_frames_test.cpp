// The frames through which the fetch helper hands its answer back: what is written is read back
// whole however the pipe cuts it, and bytes that are no frame are told apart from a short read.
#include "fetch/http_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::fetch {
namespace {

using frames::Tag;

struct Read {
  Tag tag;
  std::string payload;
  bool operator==(const Read&) const = default;
};

// Feeds `bytes` in pieces of `piece` bytes, collecting every frame as it completes.
std::vector<Read> read_in_pieces(const std::string& bytes, size_t piece, frames::Reader& reader) {
  std::vector<Read> out;
  for (size_t i = 0; i < bytes.size(); i += piece) {
    reader.feed(std::string_view(bytes).substr(i, piece));
    while (auto f = reader.next()) out.push_back({f->tag, std::string(f->payload)});
  }
  return out;
}

TEST(HttpFrames, AStreamReadsBackWholeHoweverItIsCut) {
  std::string body(70000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  std::vector<Read> written = {
      {Tag::Head, frames::encode_head({200, "OK", 70000})},
      {Tag::Body, body.substr(0, 5)},  // a piece shorter than a frame header
      {Tag::Body, body.substr(5)},
      {Tag::Body, ""},
      {Tag::Done, ""},
  };
  std::string bytes;
  for (const auto& w : written) frames::append(bytes, w.tag, w.payload);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{5}, size_t{4096}, bytes.size()}) {
    frames::Reader reader;
    EXPECT_EQ(read_in_pieces(bytes, piece, reader), written) << piece;
    EXPECT_FALSE(reader.malformed());
    EXPECT_EQ(reader.pending(), 0u);
  }
  // A stream cut short is unfinished, not malformed: the helper died before its last frame.
  frames::Reader reader;
  EXPECT_EQ(read_in_pieces(bytes.substr(0, bytes.size() - 3), 4096, reader).size(), 4u);
  EXPECT_FALSE(reader.malformed());
  EXPECT_EQ(reader.pending(), 2u);
}

TEST(HttpFrames, BytesThatAreNoFrameAreMalformed) {
  std::string oversized;
  frames::append(oversized, Tag::Body, "");
  oversized[1] = '\x7f';  // a length of about 2 GiB
  for (const std::string& bytes :
       {std::string("HTTP/1.1 200 OK\r\n"), std::string("\0\0\0\0\0", 5), oversized}) {
    frames::Reader reader;
    reader.feed(bytes);
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.malformed());
    reader.feed("more");
    EXPECT_FALSE(reader.next());  // and stays so
  }
}

TEST(HttpFrames, HeadsAndFailuresRoundTrip) {
  for (const Head& head : {Head{200, "OK", 12}, Head{204, "", std::nullopt},
                           Head{404, "Not Found\nwith a line break", 0},
                           Head{503, "Service Unavailable", 18446744073709551615ull}}) {
    auto back = frames::decode_head(frames::encode_head(head));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, head.status);
    EXPECT_EQ(back->reason, head.reason);
    EXPECT_EQ(back->content_length, head.content_length);
  }
  for (const char* bad : {"", "200", "200\n", "x\n\nOK", "200\n12x\nOK", "200\n-1\nOK"})
    EXPECT_FALSE(frames::decode_head(bad)) << bad;

  for (const Failure& f : {Failure{Failure::Stage::Request, "Could not resolve host: x"},
                           Failure{Failure::Stage::Body, ""}}) {
    auto back = frames::decode_failure(frames::encode_failure(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->stage, f.stage);
    EXPECT_EQ(back->text, f.text);
  }
  EXPECT_FALSE(frames::decode_failure(""));
  EXPECT_FALSE(frames::decode_failure("Xtext"));
}

}  // namespace
}  // namespace kivo::fetch
