// The top of a companion program's main: no exception leaves the program.
#pragma once

#include <cstdio>
#include <functional>

namespace kalvor::tools {

// Exit status of a program that ran out of memory, or failed in a way it
// has no message of its own for.
inline constexpr int kStatusInternalFailure = 3;

// Runs the program's body and returns its status. Out of memory it writes
// "PROGRAM: out of memory ..." to err, any other exception "PROGRAM:
// internal error: ..." (its text with control bytes escaped), and returns
// kStatusInternalFailure. The messages are written without allocating.
int GuardedMain(const char* program, std::FILE* err, const std::function<int()>& body) noexcept;

}  // namespace kalvor::tools
