// Semantic versions (2.0.0 syntax). The order also ranks build metadata, after the pre-release.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kivo {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  // Fails with the Rust semver crate's description of the fault and its place, e.g.
  // "unexpected character 'x' while parsing minor version number", "unexpected end of input
  // while parsing minor version number" for "1.2", "empty identifier segment in build metadata".
  static Result<Version> parse(std::string_view text);
  std::string to_string() const;
};

// <0, 0, >0.
int compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace kivo
