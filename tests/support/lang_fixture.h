#pragma once
#include "lang_source.h"

#include <string>
#include <vector>

// Writes a language file built from (number, kind, text) entries as
// dir/languages/<prefix>-<code>.bin, the way the build tool writes them.
void write_lang_file(const std::string& dir, const std::string& code,
                     const std::vector<LangSourceEntry>& entries, const std::string& prefix = "KyrLang");
// Writes raw bytes as that file.
void write_lang_bytes(const std::string& dir, const std::string& code, const std::string& bytes,
                      const std::string& prefix = "KyrLang");
