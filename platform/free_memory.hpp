#pragma once
// Gives the heap's free memory back to the system. The allocator keeps what
// a large piece of work freed (a first save reads the whole client folder)
// for later use; a program that then idles for weeks should not hold it.
namespace orvel::platform {

void release_free_memory();

}  // namespace orvel::platform
