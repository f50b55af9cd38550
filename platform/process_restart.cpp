/*
 * Swaps the process image with execv, flushing first because output still in memory buffers would
 * be lost.
 */
#include "platform/process_restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace orvel::platform {

std::string replace_process(const std::filesystem::path& program,
                            std::span<const std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers borrow from args; execv does not change the strings.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace orvel::platform
