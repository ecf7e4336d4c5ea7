#pragma once

// The executable's full path and the working directory.

// Writes the full path of the running executable into out (size bytes, with
// its terminator) and returns its length; 0 when it cannot be found or does
// not fit.
int executable_path(char* out, int size);
// Tests: answer executable_path with this path instead (null: the real one).
void override_executable_path(const char* path);
// 0 on success.
int set_working_directory(const char* directory);
