#pragma once
// What recovery did with a step that a crash or a failure cut short, as the
// service tells the user of it.
#include <functional>
#include <string>
#include <vector>

namespace orvel::engine {

struct Recovery {
  enum class Kind {
    UndoFinished,  // an undo that had begun was taken to its end
    RolledBack,    // a bring or market apply that had begun was taken back
  };
  Kind kind = Kind::UndoFinished;
  std::string entry;  // the undo entry's name
  // Files someone else wrote after the cut step: left exactly as they are,
  // for the next cycle to save as a change.
  std::vector<std::string> kept;
  // Files that could not be put back, their copy missing or unreadable.
  // With any, or with `journal_lost` (the step's journal itself could not
  // be read, so nothing of it could be), the entry is set aside: kept on
  // disk and never tried again.
  std::vector<std::string> lost;
  bool journal_lost = false;

  bool set_aside() const { return journal_lost || !lost.empty(); }
};

// Told of each step that recovery finished or set aside.
using RecoverySink = std::function<void(const Recovery&)>;

}  // namespace orvel::engine
