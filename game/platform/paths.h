#pragma once
#include <climits>

// The executable's full path and the working directory.

// Room for any path the platform allows, its terminator included.
constexpr int EXECUTABLE_PATH_BYTES = PATH_MAX;

// Writes the full path of the running executable into out (size bytes, with
// its terminator) and returns its length; 0 when it cannot be found or does
// not fit.
int executable_path(char* out, int size);
// Tests: answer executable_path with this path instead (null: the real one).
void override_executable_path(const char* path);
// 0 on success.
int set_working_directory(const char* directory);
