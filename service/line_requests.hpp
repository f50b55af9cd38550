#pragma once
// The requests that run on the work line, between its cycles: use or create
// a profile, choose a side, go back to a version, undo, apply a market
// item. Each answers the page command's JSON value or its error.
#include <filesystem>
#include <string_view>

#include "core/engine/line_context.hpp"
#include "core/json/value.hpp"
#include "service/service.hpp"
#include "service/work_message.hpp"

namespace orvel::service {

inline constexpr std::string_view kMarketAppliedFile = "market-applied.json";

// On the work line only.
LineAnswer handle_command(Service& service, const WorkCommand& command,
                          const engine::ClientProbe& probe = {});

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
