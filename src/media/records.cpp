/*
 * Reads the page's option records from JSON and writes the video summary and progress payloads.
 * Each option record has a table mapping JSON keys to member pointers, in declaration order.
 * read_record walks an object's members or an array's elements, finds each one's table entry, and
 * lets read_field check the JSON type and store the value. The first bad value ends the whole read
 * with the JSON reader's message. The same tables give the 1-based field numbers.
 */
#include "media/records.h"

#include <fmt/format.h>

#include <array>
#include <variant>

#include "base/args.h"

namespace kivo::media {
namespace {

// There is one alternative for each member type the records use. read_field chooses its type check
// by which alternative a field holds.
template <class R>
using Member = std::variant<std::string R::*, bool R::*, std::uint32_t R::*, std::uint64_t R::*>;

template <class R>
struct Field {
  std::string_view name;
  Member<R> member;
};

// The order must follow the struct's declaration. Array input fills fields by position, and a
// field's number is its position plus one.
constexpr std::array<Field<DownloadOptions>, 16> kDownloadFields{{
    {"url", &DownloadOptions::url},
    {"format_id", &DownloadOptions::format_id},
    {"output_dir", &DownloadOptions::output_dir},
    {"subtitles_enabled", &DownloadOptions::subtitles_enabled},
    {"subtitle_langs", &DownloadOptions::subtitle_langs},
    {"subtitle_auto", &DownloadOptions::subtitle_auto},
    {"subtitle_embed", &DownloadOptions::subtitle_embed},
    {"sponsorblock", &DownloadOptions::sponsorblock},
    {"rate_limit", &DownloadOptions::rate_limit},
    {"cookies_browser", &DownloadOptions::cookies_browser},
    {"split_chapters", &DownloadOptions::split_chapters},
    {"download_section", &DownloadOptions::download_section},
    {"live_from_start", &DownloadOptions::live_from_start},
    {"gif_fps", &DownloadOptions::gif_fps},
    {"gif_width", &DownloadOptions::gif_width},
    {"duration_seconds", &DownloadOptions::duration_seconds},
}};

constexpr std::array<Field<ShortsOptions>, 6> kShortsFields{{
    {"url", &ShortsOptions::url},
    {"output_dir", &ShortsOptions::output_dir},
    {"shorts_count", &ShortsOptions::shorts_count},
    {"clip_duration", &ShortsOptions::clip_duration},
    {"crop_mode", &ShortsOptions::crop_mode},
    {"cookies_browser", &ShortsOptions::cookies_browser},
}};

// "-0" is the one integer text that the page's JSON reader keeps as a float (-0.0).
bool is_negative_zero(const Json& v) {
  return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() == 0;
}

// An unsigned field: a JSON integer from 0 to `max`, else the JSON reader's message.
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // A value above the limit is refused here rather than cut down at the cast. For example,
    // 4294967296 for a u32 field gives "invalid value: integer `4294967296`, expected u32".
    if (n > max) return error(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    return n;
  }
  // A negative integer gets the value message: -5 gives "invalid value: integer `-5`, expected
  // u32". "-0" falls through, with floats, strings and the rest, to the type message, as the float
  // it is read as.
  if (v.is_number_integer() && !is_negative_zero(v))
    return error(
        fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), expected));
  return error(invalid_type_text(v, expected));
}

template <class R>
Status read_field(R& record, const Field<R>& field, const Json& v) {
  return std::visit(
      [&](auto member) -> Status {
        using T = std::remove_reference_t<decltype(record.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (!v.is_string()) return error(invalid_type_text(v, "a string"));
          record.*member = v.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!v.is_boolean()) return error(invalid_type_text(v, "a boolean"));
          record.*member = v.get<bool>();
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          auto n = read_unsigned(v, 0xFFFFFFFFu, "u32");
          if (!n) return std::move(n).take_error();
          // The cast cannot lose bits, because read_unsigned has already refused anything above
          // 0xFFFFFFFF.
          record.*member = static_cast<std::uint32_t>(*n);
        } else {
          auto n = read_unsigned(v, ~std::uint64_t{0}, "u64");
          if (!n) return std::move(n).take_error();
          record.*member = *n;
        }
        return Ok{};
      },
      field.member);
}

template <class R, size_t N>
std::optional<int> field_number(const std::array<Field<R>, N>& fields, std::string_view key) {
  // This is a linear scan comparing keys byte for byte, so "URL" or "url " names no field.
  for (size_t i = 0; i < N; ++i)
    if (fields[i].name == key) return static_cast<int>(i) + 1;
  return std::nullopt;
}

template <class R, size_t N>
Result<R> read_record(const Json& value, const std::array<Field<R>, N>& fields,
                      std::string_view record_name) {
  // The record starts default-constructed, so any field the input never mentions keeps its zero
  // value.
  R record;
  if (value.is_object()) {
    // Json keeps members sorted by key in byte order, so the first bad member in that order is
    // the one reported.
    for (const auto& [key, member] : value.items()) {
      auto number = field_number(fields, key);
      // Unknown keys are skipped without error.
      if (!number) continue;
      if (auto st = read_field(record, fields[static_cast<size_t>(*number - 1)], member); !st)
        return std::move(st).take_error();
    }
    return record;
  }
  if (value.is_array()) {
    size_t i = 0;
    for (const auto& element : value) {
      // A shorter array leaves the remaining fields at their defaults. One element past the table
      // fails with the array's full size: 7 elements for ShortsOptions' 6 fields gives "invalid
      // length 7, expected fewer elements in array".
      if (i == N)
        return error(
            fmt::format("invalid length {}, expected fewer elements in array", value.size()));
      if (auto st = read_field(record, fields[i], element); !st) return std::move(st).take_error();
      ++i;
    }
    return record;
  }
  // Null, strings, numbers and booleans land here. For example, null gives "invalid type: null,
  // expected struct ShortsOptions".
  return error(invalid_type_text(value, fmt::format("struct {}", record_name)));
}

// An f64 member: null when not finite (nlohmann writes non-finite numbers as null).
OrderedJson number(double v) { return OrderedJson(v); }

}  // namespace

Result<DownloadOptions> deserialize_download_options(const Json& value) {
  return read_record(value, kDownloadFields, "DownloadOptions");
}

Result<ShortsOptions> deserialize_shorts_options(const Json& value) {
  return read_record(value, kShortsFields, "ShortsOptions");
}

std::optional<int> download_options_field(std::string_view key) {
  return field_number(kDownloadFields, key);
}

std::optional<int> shorts_options_field(std::string_view key) {
  return field_number(kShortsFields, key);
}

Result<DownloadOptions> parse_download_options_arg(const Json& args) {
  return record_arg<DownloadOptions>(args, "download_video", "opts", deserialize_download_options);
}

Result<ShortsOptions> parse_shorts_options_arg(const Json& args) {
  return record_arg<ShortsOptions>(args, "generate_shorts", "opts", deserialize_shorts_options);
}

OrderedJson serialize_video_info(const VideoInfo& info) {
  // OrderedJson keeps insertion order, so the assignments below fix the key order the page
  // receives.
  OrderedJson j = OrderedJson::object();
  j["title"] = info.title;
  j["duration"] = info.duration;
  j["thumbnail"] = info.thumbnail;
  j["uploader"] = info.uploader;
  j["view_count"] = info.view_count;
  j["max_height"] = info.max_height;
  j["max_fps"] = number(info.max_fps);
  j["max_abr"] = number(info.max_abr);
  j["max_vcodec"] = info.max_vcodec;
  j["max_acodec"] = info.max_acodec;
  j["is_live"] = info.is_live;
  j["chapter_count"] = info.chapter_count;
  return j;
}

OrderedJson serialize_download_progress(const DownloadProgress& p) {
  OrderedJson j = OrderedJson::object();
  // percent can be infinite when read_decimal overflows on a huge integer text; number then writes
  // it as null.
  j["percent"] = number(p.percent);
  j["speed"] = p.speed;
  j["eta"] = p.eta;
  j["total_size"] = p.total_size;
  j["status"] = p.status;
  j["message"] = p.message;
  j["current_part"] = p.current_part;
  j["total_parts"] = p.total_parts;
  return j;
}

}  // namespace kivo::media
