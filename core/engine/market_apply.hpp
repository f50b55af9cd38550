#pragma once
// Writing a market item's files into one channel's client folder, with an
// undo entry so that undo takes the item back out. Nothing is deleted, and the
// game client must stay closed.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/api/records.hpp"
#include "core/client/core_error.hpp"
#include "core/client/market_pick.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "platform/clock.hpp"

namespace orvel::engine {

// An item is outside input: its size is bounded before anything is fetched
// or written. The bytes are the server's own limit for an item, 200 MB
// counted in units of 1,048,576 bytes, so that every item it takes can be
// applied.
inline constexpr std::size_t kMarketMaxFiles = 1000;
inline constexpr std::uint64_t kMarketMaxBytes = 200ull * 1024 * 1024;

// The item's file list as the server describes it: every path a client
// settings path, at most kMarketMaxFiles files and kMarketMaxBytes in all.
// For the caller that downloads the files, before the first download.
std::expected<void, client::CoreError> check_market_list(std::span<const api::MarketFile> files);

// The same bounds over files in hand: an item about to be published, which
// nobody could apply when it is over them.
std::expected<void, client::CoreError> check_market_files(std::span<const client::ItemFile> files);

// Downloads the listed files of an item into a new undo entry of the
// channel and applies them from there. Each content streams to its staged
// file and is checked against its digest on the way, so memory does not
// grow with the item; every file is fetched and checked before anything is
// written. A digest of another form than 64 lower-case hex digits cannot be
// checked, and a content that is not the one its digest names is not the
// item's: either fails as a content mismatch of its path. Then apply_pick
// chooses what to write, the writes go in with the entry, and the newest
// undo entries are kept. Answers the step's journal. Until the step is
// complete its staged downloads stay beside the journal: a step cut short
// by a crash is rolled back by the next recovery.
EngineResult<client::Journal> apply_market_item(const LineContext& context,
                                                std::span<const api::MarketFile> files,
                                                const client::ApplyOptions& how);

// Copies, journal, then the writes, each told to `written`; a client found
// running before the writes leaves no entry, and a write that fails puts
// the folder back at once.
std::expected<client::Journal, client::CoreError> apply_with_journal(
    const std::filesystem::path& client_dir, std::span<const client::ItemFile> picked,
    const std::filesystem::path& entry, const std::function<bool()>& client_running,
    const WrittenSink& written, const platform::Clock& clock = platform::system_clock());

}  // namespace orvel::engine
