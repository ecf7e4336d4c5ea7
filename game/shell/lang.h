#pragma once
#include <cstdint>

// Operator texts by number, from a language file ("STR0", a count, 4-byte
// entries of a 24-bit offset and a kind, then NUL-terminated formats). The
// file is outside input: every read is checked against its size.

// One argument of a language string: a 32-bit integer or a text (player
// names, paths). A conversion whose argument has the wrong type gives no text.
struct LangArg {
    enum Type : uint8_t { NONE, INT, TEXT };
    Type type = NONE;
    uint32_t value = 0;
    const char* text = nullptr;

    constexpr LangArg() = default;
    constexpr LangArg(int32_t v) : type(INT), value(static_cast<uint32_t>(v)) {}
    constexpr LangArg(uint32_t v) : type(INT), value(v) {}
    constexpr LangArg(const char* t) : type(TEXT), text(t) {}
};

constexpr uint32_t LANG_MAGIC = 0x30525453; // "STR0" read as a little-endian u32
constexpr int LANG_TEXT_BYTES = 608;
constexpr int LANG_LANGUAGES = 6;
constexpr int LANG_ANSWERS = 91;
// Larger files are refused as if memory had run out: no offset reaches them.
constexpr long LANG_FILE_LIMIT = 1L << 25;

extern const char* const language_codes[LANG_LANGUAGES];
extern const uint8_t lang_kind_args[10];

extern uint8_t* lang_data;
extern long lang_size;
extern int lang_loaded;
extern char lang_text[LANG_TEXT_BYTES];
extern char answer_yes_upper;
extern char answer_yes_lower;
extern char answer_no_upper;
extern char answer_no_lower;

// Loads "languages/<prefix>-<code>.bin" for index 0..5 ("EN", "DE", "FR",
// "BR_PT", "ES", "IT"); any other index loads nothing and prints nothing.
void load_lang_strings(const char* prefix, int index);
void free_lang_strings();

// The string `number` formatted with as many arguments as its kind takes,
// in one static buffer that every call overwrites; the empty text when there
// is no such string.
const char* get_lang_string(int number, LangArg a = {}, LangArg b = {}, LangArg c = {});

// Formats with only d, i, u, x, X, c, s and %% (flags and width allowed) into
// out (size bytes, always terminated); a conversion that is not one of these,
// or lacks an argument of its type, writes nothing. Returns the length.
int format_lang_text(char* out, int size, const char* format, const LangArg* args, int arg_count);
