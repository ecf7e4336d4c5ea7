/*
 * Tests the server side of the language files: choosing and loading one by index, looking texts up
 * by number with arguments filled in, and taking the yes and no letters from string 91. Files are
 * built by the fixture helpers, or byte by byte for damaged ones, then loaded from a temporary
 * folder. The loaded strings, the answer letters and the result buffer are shared by all lookups,
 * so tests free the strings before and after. The last test loads the files made by the build.
 */
#include "platform/random.h"
#include "shell/lang.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/temp_dir.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Lang : public ::testing::Test {
  protected:
    void SetUp() override { free_lang_strings(); }
    void TearDown() override { free_lang_strings(); }

    // Loads index from dir and returns what the loader printed.
    std::string load(int index, const char* prefix = "KyrLang")
    {
        ConsoleCapture console;
        ScopedChdir in(dir.path());
        load_lang_strings(prefix, index);
        return console.text();
    }

    TempDir dir;
};

TEST_F(Lang, IndexSelectsAmongSixCodesAndOthersLoadNothing)
{
    // All six files exist at once with different texts, so picking the wrong one shows up in the
    // text.
    for (int i = 0; i < LANG_LANGUAGES; i++)
        write_lang_file(dir.path(), language_codes[i],
                        {{5, 1, std::string("text of ") + language_codes[i], 0}});
    for (int i = 0; i < LANG_LANGUAGES; i++) {
        EXPECT_EQ(load(i), "");
        EXPECT_EQ(lang_loaded, 1);
        EXPECT_EQ(std::string(get_lang_string(5)), std::string("text of ") + language_codes[i]);
        free_lang_strings();
    }
    // An index outside 0 to 5 is silent, unlike a valid index whose file is missing, which prints
    // "File not found."
    for (int index : {6, 7, 255, -1}) {
        EXPECT_EQ(load(index), "") << "index " << index << " prints nothing";
        EXPECT_EQ(lang_loaded, 0);
        EXPECT_STREQ(get_lang_string(5), "");
    }
}

TEST_F(Lang, MissingFileAndWrongContentLoadNothing)
{
    EXPECT_EQ(load(0), "File not found.\n");
    EXPECT_EQ(lang_loaded, 0);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first case is a well-formed file but for its magic: one entry, offset 12, kind 1, text
    // "hi". The others end before the 8 header bytes are complete. All are refused without a
    // message.
    const Case cases[] = {
        {"wrong magic", "STR1" + std::string("\x01\0\0\0\x0c\0\0\x01hi\0", 12)},
        {"empty file", ""},
        {"magic only", "STR0"},
        {"seven bytes", std::string("STR0\0\0\0", 7)},
    };
    for (const Case& c : cases) {
        free_lang_strings();
        write_lang_bytes(dir.path(), "EN", c.bytes);
        EXPECT_EQ(load(0), "") << c.what;
        EXPECT_EQ(lang_loaded, 0) << c.what;
        EXPECT_STREQ(get_lang_string(0), "") << c.what;
    }
}

TEST_F(Lang, KindsDecideHowManyArgumentsAreUsed)
{
    write_lang_file(dir.path(), "EN",
                    {{0, 0, "kind zero has text", 0},
                     {1, 1, "plain %d", 0},
                     {2, 2, "one %d %d", 0},
                     {4, 4, "one %d %d", 0},
                     {9, 9, "one %d %d", 0},
                     {3, 3, "two %d %d %d", 0},
                     {7, 7, "two %d %d %d", 0},
                     {6, 6, "three %d %d %d", 0},
                     {10, 8, "%s and %s", 0}});
    load(0);
    // The lookup takes a kind byte beyond what the tool writes, too.
    lang_data[8 + 4 * 9 + 3] = 10;
    struct Case {
        int number;
        const char* expected;
    };
    // Every lookup passes 1, 2 and 3, and the kind decides how many count: none for 1, one for 2
    // and 4, two for 3 and 7, three for 6. A conversion beyond that prints nothing, so "one %d %d"
    // gives "one 1 ". Number 9 has had its kind byte, at 8 + 4 * 9 + 3 = 47, set to 10 and comes
    // back empty, as do numbers outside the table.
    const Case cases[] = {
        {0, ""},         {1, "plain "},   {2, "one 1 "},      {4, "one 1 "}, {9, ""},
        {3, "two 1 2 "}, {7, "two 1 2 "}, {6, "three 1 2 3"}, {5, ""}, // 5 has no text: kind 0
        {11, ""},        {1000, ""},      {-1, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(get_lang_string(c.number, 1, 2, 3), c.expected) << c.number;
    // An argument is copied as plain text, so the %n inside it is not taken for a conversion.
    EXPECT_STREQ(get_lang_string(10, "Deuce", "%n"), "Deuce and %n");
}

TEST_F(Lang, EachLookupOverwritesTheLast)
{
    write_lang_file(dir.path(), "EN", {{1, 2, "first %s", 0}, {2, 1, "second", 0}});
    load(0);
    const char* a = get_lang_string(1, "x");
    EXPECT_STREQ(a, "first x");
    const char* b = get_lang_string(2);
    // Both calls return the same buffer. A caller that needs a text beyond the next lookup must
    // copy it.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "second");
}

TEST_F(Lang, AnswerCharactersComeFromString91)
{
    struct Case {
        std::vector<LangSourceEntry> entries;
        const char* answers;
    };
    const Case cases[] = {
        {{{91, 1, "JjNn", 0}}, "JjNn"}, {{{91, 1, "OoNnextra", 0}}, "OoNn"},
        {{{91, 1, "Jj", 0}}, "YyNn"},   // too short: defaults stay
        {{{91, 0, "JjNn", 0}}, "YyNn"}, // kind 0 gives the empty text
        {{{90, 1, "JjNn", 0}}, "YyNn"}, // no string 91
    };
    for (const Case& c : cases) {
        write_lang_file(dir.path(), "EN", c.entries);
        load(0);
        // The first four characters of string 91 are used in this order: yes upper, yes lower, no
        // upper, no lower.
        char got[5] = {answer_yes_upper, answer_yes_lower, answer_no_upper, answer_no_lower, 0};
        EXPECT_STREQ(got, c.answers);
        free_lang_strings();
    }
    // A later load that finds nothing puts the defaults back.
    write_lang_file(dir.path(), "EN", {{91, 1, "JjNn", 0}});
    load(0);
    // Index 6 has no language, yet the load still resets the letters, so J does not survive from
    // the load before.
    load(6);
    EXPECT_EQ(answer_yes_upper, 'Y');
}

TEST_F(Lang, LongResultIsCutTo607Characters)
{
    write_lang_file(dir.path(), "EN", {{0, 2, std::string(600, 'a') + "%s", 0}});
    load(0);
    std::string name(100, 'b');
    std::string got = get_lang_string(0, name.c_str());
    // The cut applies to the finished text, not to the argument: after 600 letters of format, 7 of
    // the 100 in the name still fit.
    EXPECT_EQ(got, std::string(600, 'a') + std::string(7, 'b'));
}

// A hostile file is read only inside its buffer; the sanitizer build turns
// any stray read into a failure.
TEST_F(Lang, HostileFilesNeverReadOutsideTheBuffer)
{
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto entry = [](uint32_t offset, uint8_t kind) {
        return std::string{char(offset & 0xff), char((offset >> 8) & 0xff), char((offset >> 16) & 0xff),
                           char(kind)};
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* text0;
    };
    // With one entry the table ends at 8 + 4 = 12, so 12 is the first offset a text can have. In
    // the cut-short table the second entry has only 2 of its 4 bytes, and offset 14 is exactly the
    // end of the file. A null text0 marks the case where the padding fills the whole result
    // buffer.
    const Case cases[] = {
        {"count far beyond the entries", "STR0" + u32(0xffffffff) + entry(12, 1) + "ok", "ok"},
        {"offset past the end", "STR0" + u32(1) + entry(0xffffff, 1), ""},
        {"offset exactly at the end", "STR0" + u32(1) + entry(12, 1), ""},
        {"last string without terminator", "STR0" + u32(1) + entry(12, 1) + "abc", "abc"},
        {"entry table cut short", "STR0" + u32(2) + entry(14, 1) + std::string("\x0c\0", 2), ""},
        {"format ends in a lone %", "STR0" + u32(1) + entry(12, 2) + "50%", "50"},
        {"width beyond the buffer", "STR0" + u32(1) + entry(12, 2) + "%999999999d", nullptr},
    };
    for (const Case& c : cases) {
        free_lang_strings();
        write_lang_bytes(dir.path(), "EN", c.bytes);
        load(0);
        EXPECT_EQ(lang_loaded, 1) << c.what;
        const char* got = get_lang_string(0, 7);
        if (c.text0) {
            EXPECT_STREQ(got, c.text0) << c.what;
        } else {
            EXPECT_EQ(strlen(got), size_t(LANG_TEXT_BYTES - 1)) << c.what;
        }
        // Numbers past the first have no complete entry in these files, whatever the count in the
        // header claims, so they must come back empty.
        for (int n = 1; n < 300; n++) EXPECT_STREQ(get_lang_string(n, 1, 2, 3), "") << c.what << " #" << n;
    }

    // Random files with a valid header: every lookup stays in bounds.
    srand15(2024);
    for (int round = 0; round < 300; round++) {
        // Sizes run from 8, a bare header, to 127 bytes, while the count goes up to 39, so many
        // tables claim more entries than the file can hold.
        int size = 8 + rand15() % 120;
        std::string bytes = "STR0" + u32(static_cast<uint32_t>(rand15() % 40));
        while (static_cast<int>(bytes.size()) < size) {
            int r = rand15();
            // Plain random bytes would seldom make a usable entry or format. A fifth are percent
            // signs, and some of the rest are 0 to 9, which suit kinds and the high bytes of
            // offsets.
            bytes.push_back(r % 5 == 0 ? '%' : r % 7 == 0 ? char(rand15() % 10) : char(r & 0xff));
        }
        free_lang_strings();
        write_lang_bytes(dir.path(), "EN", bytes);
        load(0);
        // Running to 44 also asks for numbers above the largest possible count of 39.
        for (int n = 0; n < 45; n++) {
            const char* got = get_lang_string(n, "name", static_cast<int32_t>(rand15()), "x");
            ASSERT_LT(strlen(got), size_t(LANG_TEXT_BYTES));
        }
    }
}

TEST(LangFormat, TypedConversions)
{
    struct Case {
        const char* format;
        std::vector<LangArg> args;
        const char* expected;
    };
    const char* null_text = nullptr;
    // Each argument carries its type, so a conversion that does not match it prints nothing
    // instead of misreading it. A refused conversion still uses up one argument: after %f, %p and
    // %*d the final %d prints 4. Other rules seen here: a width includes the sign, so %05d of -42
    // is "-0042"; zero padding does not apply to texts; %#x of 0 has no prefix; and a %c of 0 adds
    // nothing, so it cannot end the text early.
    const Case cases[] = {
        {"%d|%i", {-5, 12}, "-5|12"},
        {"%u", {-1}, "4294967295"},
        {"%d", {0x80000000u}, "-2147483648"},
        {"%x %X %#x %#X %#x", {255, 255, 255, 255, 0}, "ff FF 0xff 0XFF 0"},
        {"[%05d] [%-5d] [%5d] [%+d] [% d] [%+d]",
         {42, 42, 42, 42, 42, -3},
         "[00042] [42   ] [   42] [+42] [ 42] [-3]"},
        {"[%05d]", {-42}, "[-0042]"},
        {"[%c] [%3c] [%-3c]", {'A', 'B', 'C'}, "[A] [  B] [C  ]"},
        {"[%s] [%6s] [%-6s] [%06s]", {"ab", "ab", "ab", "ab"}, "[ab] [    ab] [ab    ] [    ab]"},
        {"100%% sure", {}, "100% sure"},
        {"[%n]", {1}, "[]"},      // never writes through an argument
        {"[%s]", {7}, "[]"},      // integer where a text belongs
        {"[%d]", {"text"}, "[]"}, // text where an integer belongs
        {"[%s]", {null_text}, "[]"},
        {"[%d] [%d]", {1}, "[1] []"},     // missing argument
        {"[%ld] [%d]", {1, 2}, "[] [2]"}, // length modifiers refused, the next still lines up
        {"[%f] [%p] [%*d] [%d]", {1, 2, 3, 4}, "[] [] [] [4]"},
        {"[%.1s] [%.3d]", {"xyz", 7}, "[x] [007]"},
        {"[%c]", {0}, "[]"},
        {"tail%", {}, "tail"},
    };
    for (const Case& c : cases) {
        char out[LANG_TEXT_BYTES];
        int n = format_lang_text(out, sizeof out, c.format, c.args.data(), static_cast<int>(c.args.size()));
        EXPECT_STREQ(out, c.expected) << c.format;
        EXPECT_EQ(n, static_cast<int>(strlen(out))) << c.format;
    }
    char small[4];
    LangArg arg("abcdef");
    // The return value is the length actually written, 3 plus the terminator in 4 bytes, not the 6
    // that snprintf would report.
    EXPECT_EQ(format_lang_text(small, sizeof small, "%s", &arg, 1), 3);
    EXPECT_STREQ(small, "abc");
}

// The files the build writes into the runtime folder.
TEST(ShippedLanguages, AllSixLoadWithAnswersAndEveryServerText)
{
    const char* expected_answers[LANG_LANGUAGES] = {"YyNn", "JjNn", "OoNn", "SsNn", "SsNn", "SsNn"};
    for (int i = 0; i < LANG_LANGUAGES; i++) {
        {
            // The folder change is needed only while loading; the lookups below work from memory.
            ScopedChdir in(KYR_RUNTIME_DIR);
            load_lang_strings("KyrLang", i);
        }
        ASSERT_EQ(lang_loaded, 1) << language_codes[i];
        char answers[5] = {answer_yes_upper, answer_yes_lower, answer_no_upper, answer_no_lower, 0};
        EXPECT_STREQ(answers, expected_answers[i]) << language_codes[i];
        for (int n = 0; n < 100; n++) {
            // A signature has one letter per argument, s for a text and i for an integer; null
            // means the server uses no text of that number.
            const char* signature = lang_signature(n);
            if (!signature) continue;
            LangArg args[3];
            for (int k = 0; signature[k]; k++) args[k] = signature[k] == 's' ? LangArg("N") : LangArg(5);
            std::string text = get_lang_string(n, args[0], args[1], args[2]);
            EXPECT_FALSE(text.empty()) << language_codes[i] << " #" << n;
            // The N or 5 passed in has to turn up in the result. A translation without the
            // conversion, or a kind that takes too few arguments, would leave it out.
            if (std::strchr(signature, 's')) {
                EXPECT_NE(text.find('N'), std::string::npos) << language_codes[i] << " #" << n;
            }
            if (std::strchr(signature, 'i')) {
                EXPECT_NE(text.find('5'), std::string::npos) << language_codes[i] << " #" << n;
            }
        }
        free_lang_strings();
    }
}

} // namespace
