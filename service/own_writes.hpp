#pragma once
// The client folders as the program's own writes left them, so that the
// watcher's events of those writes are not taken for a change of the user's
// or the game's. A folder is compared file by file by identity (device,
// inode, size, write and status-change times, which every write or rename
// by anyone moves), never by how long ago the program wrote: a change made
// a moment after the program's still counts.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/client/channel.hpp"
#include "platform/file_stat.hpp"
#include "service/status.hpp"

namespace orvel::service {

// Every backed-up file of a client folder (the categories' files, our own
// temporary files left out) with its identity, sorted by path.
using FolderState = std::vector<std::pair<std::string, platform::FileStat>>;
FolderState folder_state(const std::filesystem::path& client_dir);

// A write of the program's own into a channel's client folder, made on the
// work line, with the folder as the write left it. `waits`: what now waits
// to be saved because of it (the files an undo put back, the files a market
// item brought); none when a version holds the result already (a version
// brought in, a go-back).
struct ProgramWrite {
  client::Channel channel = client::Channel::Live;
  std::filesystem::path dir;
  std::optional<PendingFrom> waits;
  FolderState state;
};

// Taken right after the write, before anything else can change the folder.
ProgramWrite program_write(client::Channel channel, const std::filesystem::path& client_dir,
                           std::optional<PendingFrom> waits);

// One work line's record; used on that line only.
class OwnWrites {
 public:
  // The folder's content as the write left it is the program's.
  void mark(ProgramWrite write);
  // A cycle saved every folder: nothing the program wrote waits any more.
  void all_saved();

  // What the events of the channels in `seen` mean: a change (the answer
  // when no write is marked, when a seen folder is not one the program
  // wrote, or when it no longer holds what the program left, which also
  // drops every mark); only the program's own writes, of which `Undo` or
  // `Market` still wait; or, none, only its own writes, saved already,
  // which are no change at all (so are events already covered by an
  // earlier answer, `seen` empty).
  std::optional<PendingFrom> judge(std::span<const client::Channel> seen);

 private:
  std::vector<ProgramWrite> marks_;
};

}  // namespace orvel::service
