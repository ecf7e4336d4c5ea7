/*
 * Writes language files into a test's folder; entries are encoded first and then take the same
 * path as raw bytes.
 */
#include "lang_fixture.h"

#include <filesystem>
#include <fstream>

void write_lang_bytes(const std::string& dir, const std::string& code, const std::string& bytes,
                      const std::string& prefix)
{
    std::filesystem::create_directories(dir + "/languages");
    // An earlier file of the same name is replaced, so a test may write it again.
    std::ofstream out(dir + "/languages/" + prefix + "-" + code + ".bin", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_lang_file(const std::string& dir, const std::string& code,
                     const std::vector<LangSourceEntry>& entries, const std::string& prefix)
{
    write_lang_bytes(dir, code, encode_lang_file(entries), prefix);
}
