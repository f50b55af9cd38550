/*
 * Pairs a key with the core reader for its type; the false flag makes the argument required, so
 * read_arg refuses a missing key without calling the reader.
 */
#include "app/commands/args.hpp"

namespace orvel::commands::arg {

Arg<client::Channel> channel(std::string_view key) { return {key, client::read_channel, false}; }

Arg<std::vector<changes::Part>> parts(std::string_view key) {
  return {key, changes::read_part_list, false};
}

Arg<client::ApplyOptions> apply_options(std::string_view key) {
  return {key, client::read_apply_options, false};
}

}  // namespace orvel::commands::arg
