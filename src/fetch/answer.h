// One HTTP answer as both sides of the fetch helper see it: its head, the sink that takes its
// body as it streams, and how a request fails. It needs nothing of the program around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace kivo::fetch {

struct Failure {
  enum class Stage {
    Request,  // no answer: connection, TLS, redirect, time limit before the final headers
    Body,     // the answer came, its body did not arrive whole (or was longer than allowed)
    Status,   // an error status (400 to 599) where one was refused
    Local,    // the receiver refused a piece (its own text, e.g. a disk write error)
  };
  Stage stage;
  std::string text;
};

// How a request ended: a Status whose error is the Failure, so that its stage travels with it.
using Outcome = Result<Ok, Failure>;

// The status line and length of the final answer.
struct Head {
  long status = 0;
  std::string reason;  // the status line's text, when the server sent one
  std::optional<std::uint64_t> content_length;
};

// Receives one answer while it streams.
class Sink {
 public:
  virtual ~Sink() = default;
  // Once, after the final answer's headers and before any of its body.
  virtual Status on_headers(const Head& head) = 0;
  virtual Status on_chunk(std::string_view data) = 0;
};

}  // namespace kivo::fetch
