/*
 * Tests the tool side of the language files: parsing a tab-separated source text into entries,
 * checking those entries against the arguments the server passes, and encoding them into the
 * binary form that the server loads. The stages are tested separately, with the shipped English
 * source as the valid starting point for the check.
 */
#include "lang_source.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the line endings as they are in the file. A file that cannot be opened gives
// an empty string.
std::string read_source(const std::string& code)
{
    std::ifstream in(std::string(KYR_SOURCE_DIR) + "/languages/" + code + ".txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LangSource, ParsesLinesAndEscapes)
{
    std::vector<LangSourceEntry> entries;
    std::string error;
    ASSERT_TRUE(
        parse_lang_source("# comment\n\n7\t2\tName: %s\\n\\t\\\\ end\r\n91\t1\tYyNn\n", &entries, &error))
        << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, 7);
    EXPECT_EQ(entries[0].kind, 2);
    EXPECT_EQ(entries[0].text, "Name: %s\n\t\\ end");
    EXPECT_EQ(entries[0].line, 3);
}

TEST(LangSource, RefusesMalformedLines)
{
    const char* cases[] = {
        "7 2 no tabs\n", "x\t1\ttext\n",           "7\t10\ttext\n",
        "7\t\ttext\n",   "7\t1\tbad \\q escape\n", "7\t1\tends in \\\n",
    };
    for (const char* source : cases) {
        std::vector<LangSourceEntry> entries;
        std::string error;
        EXPECT_FALSE(parse_lang_source(source, &entries, &error)) << source;
        EXPECT_NE(error.find("line 1"), std::string::npos) << source;
    }
}

TEST(LangSource, ChecksTextsAgainstWhatTheServerPasses)
{
    std::vector<LangSourceEntry> good;
    std::string error;
    ASSERT_TRUE(parse_lang_source(read_source("EN"), &good, &error)) << error;
    // The unchanged English entries have to pass first; otherwise the refusals below would prove
    // nothing about the entry put in.
    ASSERT_TRUE(check_lang_entries(good, &error)) << error;

    struct Case {
        int number;
        int kind;
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {23, 6, "%s %i %i", "a text where the red number goes"},
        {41, 3, "%i %s", "arguments swapped"},
        {37, 1, "%s", "kind takes no argument"},
        {24, 2, "%s", "a conversion for a string without arguments"},
        {37, 2, "%n", "%n"},
        {37, 2, "%ls", "length modifier"},
        {88, 2, "%s\x01", "control character"},
        {91, 1, "Yy", "fewer than four answer letters"},
        {91, 1, "Y-Nn", "answer not a letter"},
        {500, 0, "x", "kind 0 for a text"},
    };
    for (const Case& c : cases) {
        std::vector<LangSourceEntry> entries;
        // The old entry is taken out before the bad one goes in, because a number that occurs
        // twice is refused on its own account.
        for (const LangSourceEntry& e : good)
            if (e.number != c.number) entries.push_back(e);
        entries.push_back({c.number, c.kind, c.text, 99});
        EXPECT_FALSE(check_lang_entries(entries, &error)) << c.why;
    }

    std::vector<LangSourceEntry> missing(good.begin() + 1, good.end());
    EXPECT_FALSE(check_lang_entries(missing, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    std::vector<LangSourceEntry> twice = good;
    twice.push_back(good.front());
    EXPECT_FALSE(check_lang_entries(twice, &error));
}

TEST(LangSource, EncodesHeaderTableAndTexts)
{
    // Entries come in out of order and with a gap at 1. The table is indexed by number, so it has
    // 3 slots, one more than the highest number, and the header and table take 8 + 3 * 4 = 20
    // bytes.
    std::string file = encode_lang_file({{2, 2, "hi %s", 0}, {0, 1, "zero", 0}});
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(file.substr(0, 4), "STR0");
    EXPECT_EQ(file.substr(4, 4), std::string("\x03\0\0\0", 4));
    // Decodes slot n: a 3-byte little-endian offset counted from the start of the file, then one
    // byte for the kind.
    auto entry = [&](int n) {
        const unsigned char* e = reinterpret_cast<const unsigned char*>(file.data()) + 8 + 4 * n;
        return std::make_pair(e[0] | e[1] << 8 | e[2] << 16, int(e[3]));
    };
    EXPECT_STREQ(file.c_str() + entry(0).first, "zero");
    EXPECT_EQ(entry(0).second, 1);
    // A number without a text gets an empty string and kind 0, which the lookup also treats as
    // empty.
    EXPECT_STREQ(file.c_str() + entry(1).first, "");
    EXPECT_EQ(entry(1).second, 0);
    EXPECT_STREQ(file.c_str() + entry(2).first, "hi %s");
    EXPECT_EQ(entry(2).second, 2);
}

} // namespace
