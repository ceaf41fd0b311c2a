/*
 * Keeps every emitted event in order, and the last exit code, under one mutex. Each reader copies
 * under the lock, so a test may read while other threads still emit.
 */
#include "support/fake_app.h"

#include <gtest/gtest.h>

namespace kivo::test {

void FakeApp::emit(std::string_view event, const OrderedJson& payload) noexcept {
  try {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  } catch (...) {
    // emit is noexcept, so a failed copy or allocation becomes a test failure instead of
    // terminating the program.
    ADD_FAILURE() << "an event could not be recorded";
  }
}

void FakeApp::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

std::vector<std::pair<std::string, OrderedJson>> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<OrderedJson> FakeApp::payloads(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<OrderedJson> out;
  for (const auto& [name, payload] : events_)
    if (name == event) out.push_back(payload);
  return out;
}

std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace kivo::test
