/*
 * Reads words and numbers from command text without the formatted scan. scan_word_and_number
 * copies the word, then hands the rest of the text to scan_number and adds up the items found.
 */
#include "admin/command_scan.h"

#include <cctype>

namespace {

// isspace is undefined for negative values, which a plain char can hold, hence the cast.
bool is_blank(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// The value of c as a digit of base, or -1.
int32_t digit_value(char c, int32_t base)
{
    int32_t value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

} // namespace

int32_t scan_number(const char* text, int32_t* number, const char** end)
{
    const char* p = text;
    while (is_blank(*p)) p++;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    int32_t base = 10;
    if (p[0] == '0') {
        base = 8;
        // Without a hex digit after it the x is no prefix: "0xg" reads as octal 0 and ends at the
        // x.
        if ((p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0) {
            base = 16;
            p += 2;
        }
    }
    if (digit_value(*p, base) < 0) return 0;
    // The magnitude stops growing past the range, so it cannot overflow.
    const int64_t limit = negative ? INT64_C(2147483648) : INT64_C(2147483647);
    int64_t magnitude = 0;
    for (int32_t d; (d = digit_value(*p, base)) >= 0; p++)
        if (magnitude <= limit) magnitude = magnitude * base + d;
    // Set even when the number turns out too large, after all its digits; *number is then left
    // untouched.
    if (end) *end = p;
    if (magnitude > limit) return 0;
    *number = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return 1;
}

int32_t scan_word_and_number(const char* text, char* word, size_t cap, int32_t* number)
{
    const char* p = text;
    while (is_blank(*p)) p++;
    if (*p == '\0' || cap < 2) return *p == '\0' ? -1 : 0;
    size_t length = 0;
    while (*p != '\0' && !is_blank(*p) && length < cap - 1) word[length++] = *p++;
    word[length] = '\0';
    // Scanning resumes where the word was cut: with cap 4, "abc12" gives "abc" and 12.
    return 1 + scan_number(p, number, nullptr);
}
