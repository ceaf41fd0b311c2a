// An App for tests: records events and exit requests.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

namespace kivo::test {

class FakeApp final : public App {
 public:
  using App::App;
  void emit(std::string_view event, const OrderedJson& payload) noexcept override;
  void request_exit(int code) override;

  std::vector<std::pair<std::string, OrderedJson>> events() const;
  // Payloads of the events named exactly event, in emission order.
  std::vector<OrderedJson> payloads(std::string_view event) const;
  std::optional<int> exit_code() const;

 private:
  // Mutable so that the const readers can lock it; it guards both events_ and exit_code_.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
  // Empty until request_exit is called; each later call overwrites the earlier code.
  std::optional<int> exit_code_;
};

}  // namespace kivo::test
