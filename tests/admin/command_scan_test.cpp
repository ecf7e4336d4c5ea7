/*
 * Holds the command scans to the rules of the C library's %i, where the prefix picks the base,
 * with one difference: a number outside the 32-bit range is refused and the caller's variable
 * keeps its value. Fixed cases cover the number reader, a comparison with sscanf covers word and
 * number together, and the last test covers cut words and overflow, where the two may differ.
 */
#include "admin/command_scan.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(CommandScan, NumbersReadAsTheFormattedScanReadsThem)
{
    struct Case {
        const char* text;
        int32_t read;  // 1 when a number is read
        int32_t value; // its value
        size_t end;    // where the digits end
    };
    const Case cases[] = {
        {"3", 1, 3, 1},
        {"  \t42 and more", 1, 42, 5},
        {"-17", 1, -17, 3},
        {"+8", 1, 8, 2},
        {"010", 1, 8, 3},
        {"0x1F", 1, 31, 4},
        {"0X10", 1, 16, 4},
        {"-0x10", 1, -16, 5},
        {"08", 1, 0, 1},  // an octal 0, then a digit that is not octal
        {"0xg", 1, 0, 1}, // a 0 without hexadecimal digits after its x
        {"12abc", 1, 12, 2},
        {"2147483647", 1, 2147483647, 10},
        {"-2147483648", 1, INT32_MIN, 11},
        {"0x7fffffff", 1, 2147483647, 10},
        {"2147483648", 0, 0, 10},
        {"-2147483649", 0, 0, 11},
        {"4294967296", 0, 0, 10},
        {"0x100000000", 0, 0, 11},
        {"040000000000", 0, 0, 12},
        {"99999999999999999999999", 0, 0, 23},
        {"", 0, 0, 0},
        {"   ", 0, 0, 0},
        {"-", 0, 0, 0},
        {"- 5", 0, 0, 0},
        {"x1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = -99;
        const char* end = nullptr;
        ASSERT_EQ(scan_number(c.text, &value, &end), c.read);
        EXPECT_EQ(value, c.read ? c.value : -99) << "a failed read leaves the number as it was";
        // An end of 0 marks the rows without digits, where the pointer is not checked. Overflowing
        // rows do check it: 2147483648 is refused, yet its 10 digits are read past.
        if (c.end) {
            EXPECT_EQ(end, c.text + c.end) << "digits read";
        }
    }
}

// Within the 32-bit range the reader agrees with the standard scan.
TEST(CommandScan, WordAndNumberAgreeWithTheStandardScanInRange)
{
    // In kick3 the word takes the digit too, so one item is read, not two. The empty text gives
    // the standard scan's end-of-input result.
    const char* texts[] = {"kick 3", "votekick 010", "ping 0x1f", "ban -2", "admin",  "  help   ",
                           "y",      "kick3",        "kick x",    "a\t\n7", "ban 08", ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The width 63 in the format leaves room for the terminator, and both scans get buffers of
        // the same size.
        char word[64] = {}, expected_word[64] = {};
        int32_t number = -99, expected_number = -99;
        const int32_t got = scan_word_and_number(text, word, sizeof word, &number);
        const int expected = sscanf(text, "%63s %i", expected_word, &expected_number);
        EXPECT_EQ(got, expected);
        EXPECT_STREQ(word, expected_word);
        EXPECT_EQ(number, expected_number);
    }
}

TEST(CommandScan, WordIsCutAndAnOverflowingNumberIsNoItem)
{
    // Six bytes hold five letters and the terminator, so votekick is cut to votek.
    char word[6];
    int32_t number = -99;
    EXPECT_EQ(scan_word_and_number("kick 4294967296", word, sizeof word, &number), 1);
    EXPECT_STREQ(word, "kick");
    EXPECT_EQ(number, -99);
    EXPECT_EQ(scan_word_and_number("votekick 5", word, sizeof word, &number), 1)
        << "the word's rest is no number";
    EXPECT_STREQ(word, "votek");
    // The number is looked for right where the word was cut: ick 5 fails there, while 12 is read.
    EXPECT_EQ(scan_word_and_number("abcde12", word, sizeof word, &number), 2) << "digits right after the cut";
    EXPECT_STREQ(word, "abcde");
    EXPECT_EQ(number, 12);
    // Blank text returns -1, as sscanf does at the end of its input, which differs from 0 items.
    EXPECT_EQ(scan_word_and_number(" \t ", word, sizeof word, &number), -1);
}

} // namespace
