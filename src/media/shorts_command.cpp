/*
 * Handles the generate_shorts command. It reads "opts" from the arguments, runs the generator and
 * returns its summary text as JSON, passing any error through unchanged.
 */
#include "app/jobs.h"
#include "media/commands.h"
#include "media/records.h"
#include "media/shorts_generator.h"

namespace kivo::media {

CommandResult cmd_generate_shorts(App& app, const Json& args) {
  auto opts = media::parse_shorts_options_arg(args);
  if (!opts) return std::move(opts).take_error();
  MediaJob job;
  auto made = media::generate_shorts(app, *opts);
  if (!made) return std::move(made).take_error();
  return OrderedJson(*made);
}

}  // namespace kivo::media
