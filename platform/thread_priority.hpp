#pragma once
// Background priority for the calling thread, so its hashing and file work
// yields to the game and the rest of the desktop.
namespace orvel::platform {

// Nice 10 for this thread only and the idle I/O class. True when both were
// taken; a refusal leaves the thread as it was in that respect.
bool set_background_priority();

}  // namespace orvel::platform
