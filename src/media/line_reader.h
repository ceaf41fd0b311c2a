// Line reading shared by every reader of a tool's output pipe: a line ends at a line feed, which
// is dropped with one carriage return before it; a last line without a line feed counts too.
// Lines are handed over as the raw bytes the tool wrote.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kivo::media {

inline constexpr std::size_t kReadBufferSize = 8192;

// Splits a byte stream, fed in pieces, into lines. Lines longer than one piece are joined.
class LineSplitter {
 public:
  template <class F>
  void feed(std::string_view chunk, F&& on_line) {
    size_t pos = 0;
    while (pos < chunk.size()) {
      size_t lf = chunk.find('\n', pos);
      if (lf == std::string_view::npos) {
        pending_.append(chunk.substr(pos));
        return;
      }
      std::string_view piece = chunk.substr(pos, lf - pos);
      if (pending_.empty()) {
        deliver(piece, on_line);
      } else {
        pending_.append(piece);
        deliver(pending_, on_line);
        pending_.clear();
      }
      pos = lf + 1;
    }
  }

  // The last line, when the stream did not end with a line feed.
  template <class F>
  void finish(F&& on_line) {
    if (!pending_.empty()) on_line(std::string_view(pending_));
    pending_.clear();
  }

 private:
  template <class F>
  static void deliver(std::string_view line, F& on_line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line(line);
  }

  std::string pending_;
};

// Reads `fd` through an 8192-byte buffer until end of stream or the first read error (which
// is dropped), calling `on_line` for each line. Always drains the pipe: the tool never stalls.
void read_lines(int fd, const std::function<void(std::string_view)>& on_line);

// Keeps the newest `max_lines` lines, each made valid UTF-8 (invalid bytes become U+FFFD).
class LineTail {
 public:
  explicit LineTail(std::size_t max_lines) : max_(max_lines) {}
  void add(std::string_view line);
  // The kept lines joined by "\n", no line feed after the last; empty when there are none.
  std::string joined() const;

 private:
  std::size_t max_;
  std::deque<std::string> lines_;
};

// Reads `fd` to its end and returns the newest `max_lines` lines (LineTail::joined).
std::string read_tail(int fd, std::size_t max_lines);

}  // namespace kivo::media
