/*
 * Turns a SetupProgress into an ordered JSON object and sends it, or a bare text, as an app event,
 * and formats one-decimal figures. ProgressThrottle reads its injected clock once at construction,
 * so the first due() measures from then. Callers ask due() before sending and call sent()
 * afterwards.
 */
#include "provision/progress.h"

#include <fmt/format.h>

namespace kivo::provision {

OrderedJson to_json(const SetupProgress& p) {
  OrderedJson j;
  j["step"] = p.step;
  j["percent"] = p.percent;
  j["downloaded_mb"] = p.downloaded_mb;
  j["total_mb"] = p.total_mb;
  j["message"] = p.message;
  return j;
}

void emit_setup_progress(App& app, const SetupProgress& p) {
  app.emit("setup-progress", to_json(p));
}

void emit_update_progress(App& app, std::string_view text) {
  app.emit("update-progress", OrderedJson(std::string(text)));
}

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

SteadyClock real_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

ProgressThrottle::ProgressThrottle(SteadyClock clock) : clock_(std::move(clock)), last_(clock_()) {}

bool ProgressThrottle::due() {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - last_);
  // With sent() having read 1000 ms, due() at 1050 ms answers false and at 1051 ms true. A reading
  // of 1050.9 ms truncates to 50 and is still false.
  return elapsed.count() > 50;
}

void ProgressThrottle::sent() { last_ = clock_(); }

}  // namespace kivo::provision
