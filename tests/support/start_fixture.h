#pragma once
#include "temp_dir.h"

#include <cstdio>
#include <string>

// The two folders of an in-process start: the start folder, which becomes
// the working directory and holds the configuration, the language file (each
// text "s<number>", string 72 "s72 <number>") and vxl/flat.vxl, whose ground
// lies at z 40 with one voxel hanging in the air at (100, 100, 20); and the
// executable's folder, start/../exe, where the start moves to and looks for
// "client.exe". The destructor shuts the server down, resets what the start
// set and returns to the previous working directory.
class StartFolders {
  public:
    StartFolders();
    ~StartFolders();
    StartFolders(const StartFolders&) = delete;
    StartFolders& operator=(const StartFolders&) = delete;

    std::string start_dir() const { return root_.path() + "/start"; }
    std::string exe_dir() const { return root_.path() + "/exe"; }
    void write_start(const std::string& name, const std::string& bytes) const
    {
        root_.write("start/" + name, bytes);
    }
    void write_exe(const std::string& name, const std::string& bytes) const
    {
        root_.write("exe/" + name, bytes);
    }
    std::string read_start(const std::string& name) const { return root_.read("start/" + name); }
    // vxl/flat.vxl of the start folder, opened for reading.
    FILE* open_flat_map() const;

  private:
    TempDir root_;
    ScopedChdir cwd_;
};

// The language string numbers the start and the loop print.
extern const int START_STRINGS[];
extern const int START_STRING_COUNT;
