#pragma once
// The bodies of the page commands that must never run beside a sync: use or
// create a profile, choose a side, go back to a version, undo, apply a
// market item. Each runs on the work line only, between its cycles, where
// its row's course posts it with the row's arguments (line_request), and
// answers the page command's JSON value or its error.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"
#include "core/json/value.hpp"
#include "service/work_message.hpp"

namespace orvel::service {

inline constexpr std::string_view kMarketAppliedFile = "market-applied.json";

LineAnswer use_profile_body(const LineCall& line, std::int64_t id);
// The name goes to the server untrimmed.
LineAnswer new_profile_body(const LineCall& line, std::string name);
LineAnswer choose_body(const LineCall& line, client::Channel channel, bool cloud);
LineAnswer go_back_body(const LineCall& line, client::Channel channel, std::int64_t version);
// Asks the server nothing: a cycle waiting on the server gives its wait up
// for it, so an undo never waits on a server that does not answer.
struct UndoBody {
  static constexpr bool asks_server = false;
  LineAnswer operator()(const LineCall& line, client::Channel channel) const;
};
inline constexpr UndoBody undo_body{};
LineAnswer market_apply_body(const LineCall& line, std::int64_t id, client::Channel channel,
                             client::ApplyOptions how);

// The applied market items (item id as decimal text → its content_at), in
// the order first applied; an empty object when the file is missing or is
// not a JSON object.
json::Value read_applied(const std::filesystem::path& data_dir);

// Records an applied item: its key keeps its place, a new one goes last.
// Written compactly through a temporary file and a rename, so a reader
// never meets half a file; a failure is dropped.
void record_applied(const std::filesystem::path& data_dir, std::int64_t id,
                    std::int64_t content_at);

}  // namespace orvel::service
