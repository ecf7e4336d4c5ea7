#pragma once
#include <cstddef>
#include <cstdint>

// The number and word items of command lines, read as the formatted scan
// reads "%i" and "%s", except that a number outside the 32-bit range is no
// number (the formatted scan's result is undefined there).

// "%i": white space is skipped, then an optional sign and digits: decimal,
// octal after a leading 0, hexadecimal after 0x or 0X. 1 with the value in
// *number and, when end is given, *end after the digits; 0 when no number
// begins there or it lies outside the 32-bit range.
int32_t scan_number(const char* text, int32_t* number, const char** end);

// What "%s %i" reads from text, the word cut to cap - 1 characters as
// "%<cap - 1>s" cuts it: 2 with the word and the number, 1 with the word
// only, -1 when the text holds nothing but white space.
int32_t scan_word_and_number(const char* text, char* word, size_t cap, int32_t* number);
