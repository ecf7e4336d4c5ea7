/*
 * Turns language text into a binary string table in three steps that must run in order. Parsing
 * settles the syntax and the number and kind ranges, checking compares each text's conversions
 * with its kind and with the signature table, and encoding trusts the result and reports no
 * errors. Entries carry their source line so that the check can still name it after parsing.
 */
#include "lang_source.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// args holds one letter per argument, in order, spelled as conversions_of spells them so that the
// two can be compared directly.
struct Signature {
    int number;
    const char* args;
};

// Every string the server prints or sends as text, with its arguments.
const Signature signatures[] = {
    {0, ""},    {9, ""},     {11, ""},  {13, ""},  {14, ""}, {18, ""}, {19, ""},  {20, ""},
    {21, ""},   {23, "iii"}, {24, ""},  {31, ""},  {34, ""}, {36, ""}, {37, "s"}, {39, "s"},
    {41, "si"}, {43, ""},    {44, "i"}, {45, ""},  {46, ""}, {47, ""}, {50, "s"}, {51, "is"},
    {52, "s"},  {53, "i"},   {54, "i"}, {55, "i"}, {67, ""}, {68, ""}, {72, "i"}, {73, ""},
    {74, ""},   {81, ""},    {88, "s"}, {90, ""},  {91, ""},
};

// Argument count for each kind, indexed by the kind. String 23 takes "iii", so it can only have
// kind 6.
const int kind_args[10] = {0, 0, 1, 2, 1, 2, 3, 2, 2, 1};

std::string at_line(int line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

bool unescape(const std::string& in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\') {
            out->push_back(in[i]);
            continue;
        }
        // A backslash at the very end has nothing to escape and fails here, before the read past
        // the text.
        if (++i == in.size()) return false;
        switch (in[i]) {
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case '\\':
            out->push_back('\\');
            break;
        default:
            return false;
        }
    }
    return true;
}

bool parse_int(const std::string& s, int* out)
{
    // Six digits at most keep atoi within int. Signs and spaces are refused, so results are never
    // negative and callers test only the upper bound.
    if (s.empty() || s.size() > 6 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *out = std::atoi(s.c_str());
    return true;
}

// The argument types the text's conversions take, or false for a
// conversion the server's formatter does not accept.
bool conversions_of(const std::string& text, std::string* types)
{
    // Builds one letter per conversion: "%-5d of %s" gives "is". Precision and length modifiers
    // are not skipped, so "%.2s" and "%ld" are refused.
    types->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') continue;
        // A doubled percent sign takes no argument and adds no letter.
        if (++i < text.size() && text[i] == '%') continue;
        while (i < text.size() && std::string("-+ #0").find(text[i]) != std::string::npos) i++;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
        // Reached by a lone percent sign at the end, or one followed only by flags and digits.
        if (i == text.size()) return false;
        char c = text[i];
        if (std::string("diuxXc").find(c) != std::string::npos)
            types->push_back('i');
        else if (c == 's')
            types->push_back('s');
        else
            return false;
    }
    return true;
}

} // namespace

// An empty result and null differ for the check: empty demands a text without arguments, while
// null leaves the number bound only by its kind.
const char* lang_signature(int number)
{
    for (const Signature& s : signatures)
        if (s.number == number) return s.args;
    return nullptr;
}

bool parse_lang_source(const std::string& source, std::vector<LangSourceEntry>* out, std::string* error)
{
    out->clear();
    std::istringstream in(source);
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        line_number++;
        // getline splits at the line feed alone, so files with CRLF endings keep a carriage return
        // that would end up in the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) {
            *error = at_line(line_number, "expected number<TAB>kind<TAB>text");
            return false;
        }
        LangSourceEntry e{0, 0, "", line_number};
        // The upper bound also limits the encoded table to 65536 entries of 4 bytes, 262144 in
        // all.
        if (!parse_int(line.substr(0, tab1), &e.number) || e.number > 0xffff) {
            *error = at_line(line_number, "bad string number");
            return false;
        }
        if (!parse_int(line.substr(tab1 + 1, tab2 - tab1 - 1), &e.kind) || e.kind > 9) {
            *error = at_line(line_number, "kind must be 0..9");
            return false;
        }
        if (!unescape(line.substr(tab2 + 1), &e.text)) {
            *error = at_line(line_number, "bad escape (only \\n, \\t and \\\\)");
            return false;
        }
        out->push_back(e);
    }
    return true;
}

bool check_lang_entries(const std::vector<LangSourceEntry>& entries, std::string* error)
{
    std::map<int, const LangSourceEntry*> by_number;
    for (const LangSourceEntry& e : entries) {
        // The map points into entries, which stays unchanged throughout the check. emplace reports
        // false when the number is already there.
        if (!by_number.emplace(e.number, &e).second) {
            *error = at_line(e.line, "string " + std::to_string(e.number) + " appears twice");
            return false;
        }
        // A NUL would end the text early in the encoded file. Bytes above 127 fail whether char is
        // signed or not.
        if (e.text.find('\0') != std::string::npos || !std::all_of(e.text.begin(), e.text.end(), [](char c) {
                return c == '\n' || (c >= ' ' && c < 127);
            })) {
            *error = at_line(e.line, "texts are printable ASCII");
            return false;
        }
        std::string types;
        if (!conversions_of(e.text, &types)) {
            *error = at_line(e.line, "only %d %i %u %x %X %c %s %% with flags and width");
            return false;
        }
        // The index relies on the parser having limited kind to 0..9. Kind 0 is kept for numbers
        // without text.
        if (e.kind == 0 || static_cast<int>(types.size()) != kind_args[e.kind]) {
            *error = at_line(e.line, "kind " + std::to_string(e.kind) + " does not take " +
                                         std::to_string(types.size()) + " arguments");
            return false;
        }
        const char* wanted = lang_signature(e.number);
        // Order matters as well as count: string 41 wants "si", so a text with %d before %s gives
        // "is" and is refused.
        if (wanted && types != wanted) {
            *error = at_line(e.line, "string " + std::to_string(e.number) + " must take \"" + wanted +
                                         "\", not \"" + types + "\"");
            return false;
        }
    }
    for (const Signature& s : signatures) {
        if (!by_number.count(s.number)) {
            *error = "string " + std::to_string(s.number) + " is missing";
            return false;
        }
    }
    // Must follow the loop above, which proves 91 is present; otherwise the lookup would insert a
    // null pointer and dereference it.
    const std::string& answers = by_number[91]->text;
    if (answers.size() < 4 || !std::all_of(answers.begin(), answers.begin() + 4, [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        })) {
        *error =
            "string 91 must start with the four answer letters (yes upper, yes lower, no upper, no lower)";
        return false;
    }
    return true;
}

// Strings 0 "Hi" and 2 "No" give count 3: the table fills bytes 8 to 19, the empty string sits at
// 20, "Hi" at 21 and "No" at 24, 27 bytes in all. Number 1 points at 20.
std::string encode_lang_file(const std::vector<LangSourceEntry>& entries)
{
    int count = 0;
    for (const LangSourceEntry& e : entries) count = std::max(count, e.number + 1);
    std::string file = "STR0";
    auto put_u32 = [&file](uint32_t v) {
        // Lowest byte first, whatever the build machine's byte order: 3 becomes 3, 0, 0, 0.
        for (int i = 0; i < 4; i++) file.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put_u32(static_cast<uint32_t>(count));
    size_t table = file.size();
    // Reserved now and patched below, since an offset is known only when its text is appended.
    file.append(static_cast<size_t>(count) * 4, '\0');
    // Numbers without text point at one shared empty string, with kind 0.
    uint32_t empty_at = static_cast<uint32_t>(file.size());
    file.push_back('\0');
    for (int n = 0; n < count; n++) {
        uint32_t offset = empty_at;
        int kind = 0;
        // Relies on the numbers being unique; with a repeat, the last text would win and the
        // earlier one would stay in the file unreferenced.
        for (const LangSourceEntry& e : entries) {
            if (e.number != n) continue;
            offset = static_cast<uint32_t>(file.size());
            kind = e.kind;
            file += e.text;
            file.push_back('\0');
        }
        size_t at = table + 4 * static_cast<size_t>(n);
        // Offsets count from the start of the file and keep 24 bits, with kind in the fourth byte:
        // 300 is stored as 44, 1, 0.
        file[at] = static_cast<char>(offset & 0xff);
        file[at + 1] = static_cast<char>((offset >> 8) & 0xff);
        file[at + 2] = static_cast<char>((offset >> 16) & 0xff);
        file[at + 3] = static_cast<char>(kind);
    }
    return file;
}
