/*
 * Checks how the argument readers treat absent values and how their type errors are worded: the
 * text names the member, the command and the value's kind.
 */
#include "base/args.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(Args, OptionalMembers) {
  struct Case {
    const char* object;
    const char* text;  // what optional_string_arg answers for "title", or the error
    const char* flag;  // what optional_bool_arg answers for "title": "true", "false" or the error
  } cases[] = {
      {R"({})", "", "false"},
      {R"({"title":null})", "", "false"},
      {R"({"other":5})", "", "false"},
      // A value that is no object has no members.
      {R"([1,2])", "", "false"},
      {R"("title")", "", "false"},
      {R"({"title":"Kivo"})", "Kivo",
       "invalid args `title` for command `open`: invalid type: string \"Kivo\", expected a "
       "boolean"},
      {R"({"title":true})",
       "invalid args `title` for command `open`: invalid type: boolean `true`, expected a string",
       "true"},
      {R"({"title":false})",
       "invalid args `title` for command `open`: invalid type: boolean `false`, expected a string",
       "false"},
      {R"({"title":5})",
       "invalid args `title` for command `open`: invalid type: integer `5`, expected a string",
       "invalid args `title` for command `open`: invalid type: integer `5`, expected a boolean"},
      {R"({"title":{}})",
       "invalid args `title` for command `open`: invalid type: map, expected a string",
       "invalid args `title` for command `open`: invalid type: map, expected a boolean"},
  };
  // Each column holds either the value or the error text, so one string comparison covers both
  // outcomes.
  for (const auto& c : cases) {
    Json object = Json::parse(c.object);
    auto text = optional_string_arg(object, "open", "title");
    // The cases expect "" for an absent member, so an absent title and an empty one compare alike
    // here.
    EXPECT_EQ(text ? *text : text.error(), c.text) << c.object;
    auto flag = optional_bool_arg(object, "open", "title");
    // An absent flag reads as false; a present one must be a JSON boolean, and even 5 is refused.
    EXPECT_EQ(flag ? (*flag ? "true" : "false") : flag.error(), c.flag) << c.object;
  }
}

TEST(Args, OptionalArgIsAbsentForNull) {
  Json object = Json::parse(R"({"options":null,"given":{"a":1}})");
  // A null member counts as absent, as a missing key does, and answers nullptr.
  EXPECT_EQ(optional_arg(object, "options"), nullptr);
  EXPECT_EQ(optional_arg(object, "missing"), nullptr);
  ASSERT_NE(optional_arg(object, "given"), nullptr);
  EXPECT_EQ(*optional_arg(object, "given"), Json::parse(R"({"a":1})"));
}

// The expected type is passed in as free text and appears verbatim after "expected".
TEST(Args, InvalidTypeTexts) {
  EXPECT_EQ(invalid_type_text(Json::parse("null"), "a string"),
            "invalid type: null, expected a string");
  // The value's kind is named after its JSON shape: an array is a sequence, an object a map.
  EXPECT_EQ(invalid_arg_type_text("open", "options", Json::parse("[]"), "struct OpenDialogOptions"),
            "invalid args `options` for command `open`: invalid type: sequence, expected struct "
            "OpenDialogOptions");
}

}  // namespace
}  // namespace kivo
