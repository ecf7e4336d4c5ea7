#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Language text sources and the "STR0" files built from them.
//
// A source is plain text, one string per line: the number, a tab, the kind,
// a tab, the text. Blank lines and lines starting with '#' are skipped. In the
// text, \n, \t and \\ stand for a line feed, a tab and a backslash.

struct LangSourceEntry {
    int number;
    int kind;
    std::string text;
    int line;
};

// Parses a source; false with a message naming the line on a malformed one.
bool parse_lang_source(const std::string& source, std::vector<LangSourceEntry>* out, std::string* error);

// Checks the entries against the strings the server uses: each listed number
// is present with a kind and conversions that take exactly its arguments, no
// number appears twice, and string 91 starts with four answer characters.
bool check_lang_entries(const std::vector<LangSourceEntry>& entries, std::string* error);

// The file image: "STR0", the count (highest number + 1), one entry per
// number (24-bit offset, kind; kind 0 for numbers without text), then the
// NUL-terminated texts.
std::string encode_lang_file(const std::vector<LangSourceEntry>& entries);

// The argument types of a string number the server formats ('i' an integer,
// 's' a text, "" none), or null for a number the server never formats.
const char* lang_signature(int number);
