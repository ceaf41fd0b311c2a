// The engine's answer to an information query, from its standard output to the page's card.
#include "media/video_info.h"

#include "base/json_syntax.h"
#include "fuzz.h"

using namespace kivo;
using namespace kivo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    // The fuzz input plays the engine's standard output from a run that exited with code 0.
    platform::Output run;
    run.status.exited = true;
    run.status.code = 0;
    run.out.assign(fuzz::text(data, size));
    auto doc = info_document(run);
    FUZZ_CHECK(fuzz::is_utf8(doc ? dump_json(*doc) : doc.error()));
    // The lookup is repeated on the output decoded with U+FFFD replacements; when it finds no JSON
    // line, the answer must be the no-video-info text.
    std::string decoded = lossy_utf8(run.out);
    auto line = find_json_line(decoded);
    if (!line) {
      FUZZ_CHECK(!doc && doc.error() == kNoVideoInfo);
      return;
    }
    FUZZ_CHECK(line->front() == '{');
    // A found line yields a document exactly when the strict checker accepts that line.
    FUZZ_CHECK(doc.ok() == !check_json_syntax(*line));
    if (!doc) return;
    VideoInfo info = summarize_video_info(*doc);
    OrderedJson card = serialize_video_info(info);
    FUZZ_CHECK(fuzz::all_utf8(card));
    FUZZ_CHECK(!check_json_syntax(dump_json(card)));
    const Json& title = (*doc)["title"];
    // A missing or non-text title reads as the fallback title.
    FUZZ_CHECK(info.title == (title.is_string() ? title.get<std::string>() : "(제목 없음)"));
    // Rates come only with a format that names its codec.
    auto marked = [&](const char* key) {
      // A format names a codec when that member is a text other than "none"; with no such format
      // the matching rate fields stay zero and empty.
      for (const auto& f : (*doc)["formats"])
        if (f.is_object() && f.contains(key) && f[key].is_string() && f[key] != "none") return true;
      return false;
    };
    if (!marked("vcodec")) FUZZ_CHECK(info.max_fps == 0 && info.max_vcodec.empty());
    if (!marked("acodec")) FUZZ_CHECK(info.max_abr == 0 && info.max_acodec.empty());
    // The best height is one a video format has.
    if (info.max_height > 0) {
      // The reported best height must equal the unsigned height of some object format.
      bool found = false;
      for (const auto& f : (*doc)["formats"])
        if (f.is_object() && f.contains("height") && f["height"].is_number_unsigned() &&
            f["height"].get<std::uint64_t>() == info.max_height)
          found = true;
      FUZZ_CHECK(found);
    }
  });
}
