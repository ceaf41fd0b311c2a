// The option records the page sends as "opts": a record read from any JSON value either fails
// with the reader's message or reads back the same from the object it stands for.
#include "media/records.h"

#include "fuzz.h"

using namespace kivo;
using namespace kivo::media;

namespace {

// Builds the object a DownloadOptions stands for, one member per field under the page's key names;
// records are compared through it and read-back values are checked against it.
Json download_object(const DownloadOptions& o) {
  return {{"url", o.url},
          {"format_id", o.format_id},
          {"output_dir", o.output_dir},
          {"subtitles_enabled", o.subtitles_enabled},
          {"subtitle_langs", o.subtitle_langs},
          {"subtitle_auto", o.subtitle_auto},
          {"subtitle_embed", o.subtitle_embed},
          {"sponsorblock", o.sponsorblock},
          {"rate_limit", o.rate_limit},
          {"cookies_browser", o.cookies_browser},
          {"split_chapters", o.split_chapters},
          {"download_section", o.download_section},
          {"live_from_start", o.live_from_start},
          {"gif_fps", o.gif_fps},
          {"gif_width", o.gif_width},
          {"duration_seconds", o.duration_seconds}};
}

// The same for ShortsOptions, with its six fields.
Json shorts_object(const ShortsOptions& o) {
  return {{"url", o.url},
          {"output_dir", o.output_dir},
          {"shorts_count", o.shorts_count},
          {"clip_duration", o.clip_duration},
          {"crop_mode", o.crop_mode},
          {"cookies_browser", o.cookies_browser}};
}

// Two records count as the same when their objects compare equal, so every field listed in the
// object takes part in the comparison.
bool same(const DownloadOptions& a, const DownloadOptions& b) {
  return download_object(a) == download_object(b);
}
bool same(const ShortsOptions& a, const ShortsOptions& b) {
  return shorts_object(a) == shorts_object(b);
}

// Checks one record kind against one value: the bare reader and the "opts" argument reader must
// agree on success, a failure must carry one of the reader's three prefixes and come back wrapped
// with the command's name, and a success must survive a round trip through its object.
template <class R, class Reader, class ArgReader, class ToObject>
void check(const Json& value, Reader read, ArgReader read_arg, ToObject to_object,
           std::string_view command) {
  Result<R> r = read(value);
  // The argument reader gets the same value under "opts", so any difference in outcome comes from
  // the wrapping alone.
  Result<R> wrapped = read_arg(Json{{"opts", value}});
  FUZZ_CHECK(r.ok() == wrapped.ok());
  if (!r) {
    FUZZ_CHECK(fuzz::is_utf8(r.error()));
    FUZZ_CHECK(r.error().starts_with("invalid type: ") ||
               r.error().starts_with("invalid value: ") ||
               r.error().starts_with("invalid length "));
    // The wrapped text is exactly the argument-error format around the reader's own message, for
    // example "invalid args `opts` for command `download_video`: invalid type: ...".
    FUZZ_CHECK(wrapped.error() ==
               "invalid args `opts` for command `" + std::string(command) + "`: " + r.error());
    return;
  }
  Json object = to_object(*r);
  FUZZ_CHECK(fuzz::all_utf8(object));
  // Reading the object back must succeed and give an equal record, so the object holds everything
  // the reader needs.
  Result<R> again = read(object);
  FUZZ_CHECK(again && same(*again, *r));
  // Every member that names a field was taken as it stands.
  if (value.is_object())
    for (const auto& [key, member] : value.items())
      if (object.contains(key)) FUZZ_CHECK(object[key] == member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    Json value;
    // Only texts the strict parser accepts reach the checks; any other input returns at once.
    if (!parse_json(fuzz::text(data, size), value)) return;
    check<DownloadOptions>(value, deserialize_download_options, parse_download_options_arg,
                           download_object, "download_video");
    check<ShortsOptions>(value, deserialize_shorts_options, parse_shorts_options_arg, shorts_object,
                         "generate_shorts");
    // An empty argument object has no "opts" member, so the download argument reader must fail on
    // it.
    FUZZ_CHECK(!parse_download_options_arg(Json::object()));
  });
}
