/*
 * Finds the running executable through the /proc/self/exe link, unless an override path is set,
 * and changes the working directory.
 */
#include "platform/paths.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

static char override_path[4096];
static bool override_on = false;

int executable_path(char* out, int size)
{
    if (size <= 0) return 0;
    if (override_on) {
        int len = static_cast<int>(strlen(override_path));
        if (len >= size) return 0;
        memcpy(out, override_path, static_cast<size_t>(len) + 1);
        return len;
    }
    ssize_t len = readlink("/proc/self/exe", out, static_cast<size_t>(size));
    // readlink cuts a long path silently and adds no terminator, so a full buffer counts as too
    // small: with size 5, four characters fit and five fail.
    if (len <= 0 || len >= size) {
        out[0] = '\0';
        return 0;
    }
    out[len] = '\0';
    return static_cast<int>(len);
}

void override_executable_path(const char* path)
{
    override_on = path != nullptr;
    if (path) snprintf(override_path, sizeof override_path, "%s", path);
}

int set_working_directory(const char* directory)
{
    return chdir(directory) == 0 ? 0 : -1;
}
