// Build-time tool: checks language text sources and writes them as the
// server's "STR0" language files.
//   kyr_lang_pack <output folder> <prefix> <source>...
// Each source "XX.txt" becomes "<output folder>/<prefix>-XX.bin".
#include "lang_source.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Handles the sources in order and stops at the first failure, leaving files already written in
// place. Returns 2 for bad usage and 1 for a failed source.
int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s <output folder> <prefix> <source>...\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path out_dir = argv[1];
    std::error_code ec;
    // The error code is not examined; a folder that could not be made shows up below as a target
    // that cannot be written.
    fs::create_directories(out_dir, ec);
    for (int i = 3; i < argc; i++) {
        fs::path source = argv[i];
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            fprintf(stderr, "%s: cannot open\n", source.c_str());
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::vector<LangSourceEntry> entries;
        std::string error;
        // Encoding relies on both checks having passed, so a bad source never touches its target.
        if (!parse_lang_source(text.str(), &entries, &error) || !check_lang_entries(entries, &error)) {
            fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
            return 1;
        }
        // stem drops the source's folder, so equal file names from different folders share one
        // target.
        fs::path target = out_dir / (std::string(argv[2]) + "-" + source.stem().string() + ".bin");
        std::string bytes = encode_lang_file(entries);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Also catches a failed open, since writing leaves the stream failed.
        if (!out) {
            fprintf(stderr, "%s: cannot write\n", target.c_str());
            return 1;
        }
    }
    return 0;
}
