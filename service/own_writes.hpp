#pragma once
// The paths of the client folders as the program's own writes left them, so
// that the watcher's events of those writes are not taken for a change of
// the user's or the game's. Only what the program itself wrote is noted,
// each path as its own write left it, by identity (device, inode, size,
// write and status-change times, which every write or rename by anyone
// moves), never by how long ago the program wrote: an event on any other
// path, or on a noted one that changed since, is someone else's change, a
// moment after the program's or in the middle of it.
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/channel.hpp"
#include "platform/file_stat.hpp"
#include "service/status.hpp"

namespace orvel::service {

// A path of a client folder (relative, '/'-separated) and what is there:
// none when neither file nor folder is.
using WrittenPaths = std::map<std::string, std::optional<platform::FileStat>, std::less<>>;

// The program's writes into a channel's client folder, made on the work
// line. `waits`: what now waits to be saved because of them (the files an
// undo put back, the files a market item brought); none when a version
// holds the result already (a version brought in, a go-back).
struct ProgramWrite {
  client::Channel channel = client::Channel::Live;
  std::filesystem::path dir;
  std::optional<PendingFrom> waits;
  WrittenPaths paths;
};

// Notes `relative` and each folder above it as they are now: called right
// after the program changed the file there.
void note_written(ProgramWrite& write, std::string_view relative);

// Where the watcher saw events in a channel's folder since the line last
// looked: the paths (relative, each once), or `any` when it cannot say
// (events were lost, or more paths came than are kept).
struct SeenFolder {
  client::Channel channel = client::Channel::Live;
  bool any = false;
  std::vector<std::string> paths;
  bool operator==(const SeenFolder&) const = default;
};

// One work line's record; used on that line only.
class OwnWrites {
 public:
  // Adds the write's paths to those noted for its channel; its `waits`
  // replaces theirs.
  void mark(ProgramWrite write);
  // A cycle saved every folder: nothing the program wrote waits any more.
  void all_saved();

  // What the events seen mean: a change (the answer when nothing is noted,
  // when a seen folder holds no write of the program's, when its events
  // cannot be told, or when a seen path is not one the program wrote, or
  // no longer as the program left it); only the program's own writes, of
  // which `Undo` or `Market` still wait; or, none, only its own writes,
  // saved already, which are no change at all (so are events already
  // covered by an earlier answer, `seen` empty). Our own temporary files,
  // and files that are no settings file, are no change.
  std::optional<PendingFrom> judge(std::span<const SeenFolder> seen) const;

 private:
  std::vector<ProgramWrite> marks_;
};

}  // namespace orvel::service
