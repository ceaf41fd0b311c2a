/*
 * Drains a descriptor through LineSplitter and hands each line to a callback. LineTail keeps only
 * the newest lines as valid UTF-8, and read_tail combines the two to give a tool's last output.
 */
#include "media/line_reader.h"

#include "base/json.h"
#include "platform/pipe_read.h"

namespace kivo::media {

void read_lines(int fd, const std::function<void(std::string_view)>& on_line) {
  LineSplitter splitter;
  char buf[kReadBufferSize];
  for (;;) {
    auto n = platform::read_some(fd, buf, sizeof buf);
    if (!n) return;  // a read error ends reading; the unfinished line is dropped with it
    if (*n == 0) break;
    splitter.feed(std::string_view(buf, *n), on_line);
  }
  splitter.finish(on_line);
}

void LineTail::add(std::string_view line) {
  lines_.push_back(lossy_utf8(line));
  if (lines_.size() > max_) lines_.pop_front();
}

std::string LineTail::joined() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) out += '\n';
    out += lines_[i];
  }
  return out;
}

std::string read_tail(int fd, std::size_t max_lines) {
  LineTail tail(max_lines);
  read_lines(fd, [&](std::string_view line) { tail.add(line); });
  return tail.joined();
}

}  // namespace kivo::media
