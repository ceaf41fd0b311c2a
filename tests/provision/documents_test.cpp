// The documents of the publisher and of GitHub, read from their bodies: every fault of a body
// is answered in the reader's own form, and nothing the JSON library throws escapes.
#include <gtest/gtest.h>

#include <string>

#include "provision/announcement.h"
#include "provision/release_files.h"
#include "provision/version_document.h"

namespace kivo::provision {
namespace {

TEST(Documents, AnswerEveryBodyInTheReadersForm) {
  struct Case {
    std::string body;
    const char* fault;  // the checker's text for the body; nullptr: a document
  } cases[] = {
      {R"({"tag_name":"2025.02.02","app":{"version":"1.4.0"},"id":"a"})", nullptr},
      {R"({"tag_name":"x","duration":0.05e-9223372036854775807,"id":"a"})", nullptr},
      // Found by fuzzing: an exponent that overflowed 64 bits slipped past the checker and the
      // library threw "number overflow" out of the reader.
      {R"({"duration":333e9223372036854775806,"id":"a"})",
       "number out of range at line 1 column 26"},
      {R"({"tag_name":1e400})", "number out of range at line 1 column 17"},
      {"{\"tag_name\":\"\xFF\"}", "invalid unicode code point at line 1 column 15"},
      {"<html>rate limited</html>", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto version = read_version_document(c.body);
    auto tag = read_release_tag(c.body);
    OrderedJson announcement = read_announcement(c.body);
    if (!c.fault) {
      EXPECT_TRUE(version) << version.error();
      EXPECT_TRUE(tag) << tag.error();
      EXPECT_EQ(announcement["id"], "a");
      continue;
    }
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error(), std::string("버전 정보 파싱 실패: ") + c.fault);
    ASSERT_FALSE(tag);
    EXPECT_EQ(tag.error(), std::string("깃허브 응답 파싱 실패: ") + c.fault);
    EXPECT_TRUE(announcement.is_null());
  }
  EXPECT_EQ(*read_release_tag(R"({"tag_name":20250202})"), "");
  EXPECT_EQ(*read_release_tag("[]"), "");
}

}  // namespace
}  // namespace kivo::provision
