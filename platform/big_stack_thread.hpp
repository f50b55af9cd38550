#pragma once
// Runs a function on a new thread with a stack of a given size and waits for
// it: work that needs more stack than a default thread gives.
#include <cstddef>
#include <expected>
#include <functional>
#include <system_error>

namespace orvel::platform {

std::expected<void, std::error_code> run_with_stack(std::size_t stack_bytes,
                                                    const std::function<void()>& work);

}  // namespace orvel::platform
