#pragma once
// A runtime folder of its own for a benchmark that runs the real start: a
// client file, vxl/, the working directory moved into it, the console to
// /dev/null. Nothing answers the IP query (127.0.0.2:80 refuses at once).
#include "platform/paths.h"
#include "shell/config.h"
#include "shell/console_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class BenchFolder {
  public:
    BenchFolder()
    {
        char pattern[] = "/tmp/kyr_bench_XXXXXX";
        path_ = mkdtemp(pattern);
        std::filesystem::create_directories(path_ + "/vxl");
        FILE* f = fopen((path_ + "/client.exe").c_str(), "wb");
        fputs("client", f);
        fclose(f);
        previous_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
        override_executable_path((path_ + "/kyr_server").c_str());
        snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "127.0.0.2");
        console_stream = fopen("/dev/null", "w");
    }
    ~BenchFolder()
    {
        fclose(console_stream);
        console_stream = stdout;
        override_executable_path(nullptr);
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};
