/*
 * Loads a language file whole into lang_data and turns its numbered entries into text.
 * load_lang_strings checks the header, sets lang_loaded and takes the yes and no letters from
 * string 91. get_lang_string finds an entry's offset and kind and hands the format to
 * format_lang_text, which interprets it itself, so file data never reaches printf as a format. The
 * result lies in the shared lang_text and must be used or copied before the next lookup.
 */
#include "shell/lang.h"

#include "shell/console_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const language_codes[LANG_LANGUAGES] = {"EN", "DE", "FR", "BR_PT", "ES", "IT"};
// Indexed by an entry's kind: kind 1 takes no arguments, kind 6 takes three. get_lang_string
// refuses kind 0 before it looks here.
const uint8_t lang_kind_args[10] = {0, 0, 1, 2, 1, 2, 3, 2, 2, 1};

uint8_t* lang_data = nullptr;
long lang_size = 0;
int lang_loaded = 0;
char lang_text[LANG_TEXT_BYTES];
char answer_yes_upper = 'Y';
char answer_yes_lower = 'y';
char answer_no_upper = 'N';
char answer_no_lower = 'n';

namespace {

// Bounded output: keeps at most size - 1 characters and counts what it kept.
struct Out {
    char* buf;
    int size;
    int len;
};

// Characters beyond the limit are dropped, and with size 0 nothing is written.
void put(Out* o, char c)
{
    if (o->len < o->size - 1) o->buf[o->len++] = c;
}

void put_run(Out* o, char c, int n)
{
    for (int i = 0; i < n; i++) put(o, c);
}

struct Spec {
    bool left;
    bool plus;
    bool space;
    bool alt;
    bool zero;
    int width;
    int precision; // -1: none
};

// Writes body (with its sign or prefix in front) padded to the conversion's width.
void put_padded(Out* o, const Spec& s, const char* prefix, const char* body, int body_len, int min_digits)
{
    int prefix_len = static_cast<int>(strlen(prefix));
    int zeros = min_digits > body_len ? min_digits - body_len : 0;
    int total = prefix_len + zeros + body_len;
    int pad = s.width > total ? s.width - total : 0;
    // Zero padding turns into leading zeros so that the sign stays in front: "%05d" with -42 has
    // total 3 and pad 2, giving "-0042". A precision or the minus flag switches it off, as in
    // printf.
    if (s.zero && !s.left && s.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!s.left) put_run(o, ' ', pad);
    for (int i = 0; i < prefix_len; i++) put(o, prefix[i]);
    put_run(o, '0', zeros);
    for (int i = 0; i < body_len; i++) put(o, body[i]);
    if (s.left) put_run(o, ' ', pad);
}

void put_integer(Out* o, const Spec& s, char conv, uint32_t bits)
{
    bool is_signed = conv == 'd' || conv == 'i';
    bool negative = is_signed && static_cast<int32_t>(bits) < 0;
    // Negated as unsigned because -2147483648 has no positive int32_t; here it gives 2147483648.
    uint32_t magnitude = negative ? 0u - bits : bits;
    unsigned base = (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    char tmp[16];
    int n = 0;
    // Zero with precision 0 prints no digits, as in printf.
    if (!(magnitude == 0 && s.precision == 0)) {
        char rev[16];
        int r = 0;
        // Digits come out lowest first, so they are collected in rev and then copied backwards.
        do {
            rev[r++] = digits[magnitude % base];
            magnitude /= base;
        } while (magnitude != 0);
        while (r > 0) tmp[n++] = rev[--r];
    }
    const char* prefix = "";
    if (negative)
        prefix = "-";
    else if (is_signed && s.plus)
        prefix = "+";
    else if (is_signed && s.space)
        prefix = " ";
    else if (s.alt && base == 16 && bits != 0)
        prefix = conv == 'X' ? "0X" : "0x";
    put_padded(o, s, prefix, tmp, n, s.precision > 0 ? s.precision : 0);
}

// Reads a run of digits, capped so that a hostile width cannot overflow.
int read_number(const char** p)
{
    int v = 0;
    while (**p >= '0' && **p <= '9') {
        // Digits are still consumed once v reaches 608, so v peaks at 6079 and parsing resumes
        // after the whole number.
        if (v < LANG_TEXT_BYTES) v = v * 10 + (**p - '0');
        (*p)++;
    }
    return v > LANG_TEXT_BYTES ? LANG_TEXT_BYTES : v;
}

} // namespace

int format_lang_text(char* out, int size, const char* format, const LangArg* args, int arg_count)
{
    Out o{out, size, 0};
    int next_arg = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            put(&o, *p++);
            continue;
        }
        p++;
        if (*p == '%') {
            put(&o, '%');
            p++;
            continue;
        }
        Spec s{false, false, false, false, false, 0, -1};
        for (;; p++) {
            if (*p == '-')
                s.left = true;
            else if (*p == '+')
                s.plus = true;
            else if (*p == ' ')
                s.space = true;
            else if (*p == '#')
                s.alt = true;
            else if (*p == '0')
                s.zero = true;
            else
                break;
        }
        // A width or precision taken from the arguments ('*'), and length
        // modifiers, are not accepted; they are skipped with their conversion
        // so that the rest of the format still lines up.
        bool valid = true;
        if (*p == '*') {
            valid = false;
            p++;
        }
        s.width = read_number(&p);
        if (*p == '.') {
            p++;
            if (*p == '*') {
                valid = false;
                p++;
            }
            s.precision = read_number(&p);
        }
        if (*p == '\0') break;
        // strchr also matches the terminating zero, so *p is tested first.
        while (*p && strchr("hlLqjzt", *p)) {
            valid = false;
            p++;
        }
        // The format ended inside a conversion; stopping here keeps p from stepping past the
        // terminator.
        if (*p == '\0') break;
        char conv = *p++;
        LangArg none;
        const LangArg& arg = next_arg < arg_count ? args[next_arg] : none;
        // Counted for a skipped conversion too: in "%ld %s" the first uses up args[0] and the
        // second still gets args[1].
        next_arg++;
        if (!valid) continue;
        switch (conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            if (arg.type == LangArg::INT) put_integer(&o, s, conv, arg.value);
            break;
        case 'c':
            if (arg.type == LangArg::INT) {
                char ch = static_cast<char>(arg.value & 0xffu);
                // A zero character has length 0 here, so it yields padding at most and cannot end
                // the text early.
                put_padded(&o, s, "", &ch, ch != '\0' ? 1 : 0, 0);
            }
            break;
        case 's':
            if (arg.type == LangArg::TEXT && arg.text) {
                int n = static_cast<int>(strnlen(arg.text, static_cast<size_t>(size)));
                if (s.precision >= 0 && s.precision < n) n = s.precision;
                Spec text_spec = s;
                text_spec.zero = false;
                put_padded(&o, text_spec, "", arg.text, n, 0);
            }
            break;
        default: // %n, %p, floating point and anything else: no text
            break;
        }
    }
    // Unlike with snprintf, the returned length counts only the characters kept.
    if (size > 0) out[o.len] = '\0';
    return o.len;
}

void load_lang_strings(const char* prefix, int index)
{
    // Set first so that the early returns below leave these defaults, not the previous language's
    // letters.
    answer_yes_upper = 'Y';
    answer_yes_lower = 'y';
    answer_no_upper = 'N';
    answer_no_lower = 'n';
    if (index < 0 || index >= LANG_LANGUAGES) return;

    char path[300];
    snprintf(path, sizeof path, "languages/%s-%s.bin", prefix, language_codes[index]);
    // Cleared before the open, so that after a failure get_lang_string gives empty texts even
    // while the old buffer is still held.
    lang_loaded = 0;
    FILE* f = fopen(path, "rb");
    if (!f) {
        console_write("File not found.\n");
        return;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0) size = 0;
    fseek(f, 0, SEEK_SET);

    free(lang_data);
    lang_data = nullptr;
    lang_size = 0;
    // One zero byte past the file and the rounding to 4 bytes, so that a last
    // string without its terminator still ends inside the buffer.
    uint8_t* data = size <= LANG_FILE_LIMIT
                        ? static_cast<uint8_t*>(calloc(static_cast<size_t>((size + 4) & ~3L), 1))
                        : nullptr;
    if (!data) {
        console_write("Memory allocation error!\n");
        fclose(f);
        return;
    }
    lang_data = data;
    // The number of bytes actually read is the limit for later checks, so a short read only
    // shortens the usable data.
    lang_size = static_cast<long>(fread(data, 1, static_cast<size_t>(size), f));
    if (lang_size >= 8 && memcmp(data, "STR0", 4) == 0) {
        // Has to be set before the lookup, which returns an empty text while it is 0.
        lang_loaded = 1;
        const char* answers = get_lang_string(LANG_ANSWERS);
        // A string 91 shorter than four characters keeps the default answers.
        if (strlen(answers) >= 4) {
            answer_yes_upper = answers[0];
            answer_yes_lower = answers[1];
            answer_no_upper = answers[2];
            answer_no_lower = answers[3];
        }
    }
    fclose(f);
}

void free_lang_strings()
{
    free(lang_data);
    lang_data = nullptr;
    lang_size = 0;
    lang_loaded = 0;
}

static uint32_t read_u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

const char* get_lang_string(int number, LangArg a, LangArg b, LangArg c)
{
    // Emptied before the arguments are formatted, so a text argument must not point into
    // lang_text.
    lang_text[0] = '\0';
    if (!lang_loaded || !lang_data || number < 0) return lang_text;
    uint32_t count = read_u32(lang_data + 4);
    // In 64 bits a large number cannot overflow. String 91 has its entry at 8 + 364 = 372 and
    // needs a lang_size of at least 376.
    int64_t entry_at = 8 + 4 * static_cast<int64_t>(number);
    if (static_cast<uint32_t>(number) >= count || entry_at + 4 > lang_size) return lang_text;
    const uint8_t* entry = lang_data + entry_at;
    // Entry bytes 10 02 00 03 in hex give offset 0x210, or 528, and kind 3, which takes two
    // arguments.
    uint32_t offset = entry[0] | entry[1] << 8 | entry[2] << 16;
    uint8_t kind = entry[3];
    if (offset >= static_cast<uint32_t>(lang_size) || kind == 0 || kind >= 10) return lang_text;
    const LangArg args[3] = {a, b, c};
    format_lang_text(lang_text, LANG_TEXT_BYTES, reinterpret_cast<const char*>(lang_data + offset), args,
                     lang_kind_args[kind]);
    return lang_text;
}
