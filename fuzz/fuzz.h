// What every fuzz target shares: a property check that stops the run with its reason, and the
// rule that every text a reader answers is UTF-8 and that no exception leaves a reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "base/json.h"

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::kivo::fuzz::fail(#cond, __FILE__, __LINE__))

namespace kivo::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "property failed: %s at %s:%d\n", what, file, line);
  std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline bool is_utf8(std::string_view s) { return lossy_utf8(s) == s; }

// Every text in a JSON value, member names too, is UTF-8.
template <class J>
bool all_utf8(const J& value) {
  if (value.is_string()) return is_utf8(value.template get_ref<const std::string&>());
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!is_utf8(it.key()) || !all_utf8(it.value())) return false;
  } else if (value.is_array()) {
    for (const auto& e : value)
      if (!all_utf8(e)) return false;
  }
  return true;
}

// Runs one input: an exception that leaves the reader is a finding.
template <class F>
int run(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exception escaped a reader: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "exception escaped a reader\n");
    std::abort();
  }
  return 0;
}

}  // namespace kivo::fuzz
