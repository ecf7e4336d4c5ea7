#include "admin/lists.h"
#include "rules/player.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(AddressListLookup, LineFormats)
{
    const std::string blanks55(55, ' ');
    // After 60 blanks only "10." fits into the first piece, so neither piece holds the whole
    // address.
    const std::string blanks60(60, ' ');
    const std::string comment63 = "#" + std::string(62, 'x'); // exactly one first piece
    struct Case {
        const char* what;
        std::string text;
        int32_t listed;
    };
    const Case cases[] = {
        {"plain line", "10.0.0.7\n", 1},
        {"entry the server writes", "\n10.0.0.7\t# p1", 1},
        {"leading blanks and tabs", "  \t 10.0.0.7 someone\n", 1},
        {"blank lines around", "\n\n   \n10.0.0.7\n\n", 1},
        {"CRLF endings", "1.2.3.4\r\n10.0.0.7\r\n", 1},
        {"no final line break", "1.2.3.4\n10.0.0.7", 1},
        {"long comment behind the entry", "10.0.0.7\t# " + std::string(200, 'c') + "\n", 1},
        {"after a long line", std::string(150, '#') + "\n10.0.0.7\n", 1},
        {"word ending on the piece's last character", blanks55 + "10.0.0.7\n", 1},
        {"empty file", "", 0},
        {"leading zero", "010.0.0.7\n", 0},
        {"longer address", "10.0.0.70\n", 0},
        {"commented out", "#10.0.0.7\n", 0},
        {"comment word", "# 10.0.0.7\n", 0},
        {"address not first", "ban 10.0.0.7\n", 0},
        {"tail of a long comment line", comment63 + "10.0.0.7\n", 0},
        {"tail after blanks in a long comment line", comment63 + "   10.0.0.7 x\n", 0},
        {"word cut by the piece boundary", blanks60 + "10.0.0.7\n", 0},
        {"longer address cut to a match by the boundary", blanks55 + "10.0.0.70\n", 0},
        {"CR-only line breaks join the lines", "1.2.3.4\r10.0.0.7\r", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.write("list.txt", c.text);
        EXPECT_EQ(is_address_listed(dir.file("list.txt").c_str(), "10.0.0.7"), c.listed) << c.what;
    }
}

TEST(AddressListLookup, MissingListIsEmpty)
{
    TempDir dir;
    EXPECT_EQ(is_address_listed(dir.file("nothing.txt").c_str(), "10.0.0.7"), 0);
}

class ListAppendTest : public ::testing::Test {
  protected:
    // The player table is global, so each test starts from zeroed slots, with the address already
    // in network byte order as inet_addr returns it.
    void SetUp() override
    {
        std::memset(players, 0, sizeof players);
        std::memset(&peer_, 0, sizeof peer_);
        peer_.address.host = inet_addr("10.0.0.7");
    }
    // Seated slots point at this fixture's peer_, so they must be cleared before the fixture is
    // destroyed.
    void TearDown() override { std::memset(players, 0, sizeof players); }

    // Fills just the fields these tests need; snprintf cuts a name that is too long and keeps the
    // terminator.
    void seat(int id, const char* name)
    {
        players[id].connected = 1;
        players[id].peer = &peer_;
        std::snprintf(players[id].name, sizeof players[id].name, "%s", name);
    }

    ENetPeer peer_;
    TempDir dir_;
};

TEST_F(ListAppendTest, WritesLineBreakAddressTabAndName)
{
    seat(3, "p1");
    const std::string list = dir_.file("banlist.txt");
    append_list_entry(list.c_str(), 3);
    EXPECT_EQ(dir_.read("banlist.txt"), "\n10.0.0.7\t# p1");
    append_list_entry(list.c_str(), 3); // no check for an existing entry
    EXPECT_EQ(dir_.read("banlist.txt"), "\n10.0.0.7\t# p1\n10.0.0.7\t# p1");
    EXPECT_EQ(is_address_listed(list.c_str(), "10.0.0.7"), 1);
}

TEST_F(ListAppendTest, NeverJoinsAHandWrittenLastLine)
{
    // The file has no final line break, so only the break at the start of the new entry keeps the
    // two lines apart.
    dir_.write("adminlist.txt", "1.2.3.4 operator");
    seat(0, "abcdefghijklmno");
    append_list_entry(dir_.file("adminlist.txt").c_str(), 0);
    EXPECT_EQ(dir_.read("adminlist.txt"), "1.2.3.4 operator\n10.0.0.7\t# abcdefghijklmno");
}

TEST_F(ListAppendTest, ControlCharactersInTheNameBecomeBlanks)
{
    // Line break, carriage return and tab each turn into one blank, while 0x7f and the bytes above
    // it stay as they are. A raw line break would let a name start a list line of its own.
    seat(5, "a\nb\rc\td\x7f\xc3\xa9");
    append_list_entry(dir_.file("banlist.txt").c_str(), 5);
    EXPECT_EQ(dir_.read("banlist.txt"), "\n10.0.0.7\t# a b c d\x7f\xc3\xa9");
}

TEST_F(ListAppendTest, UnwritableListOrFreeSlotWritesNothing)
{
    seat(1, "p1");
    append_list_entry(dir_.path().c_str(), 1); // a directory cannot be appended to
    append_list_entry(dir_.file("missing/dir/list.txt").c_str(), 1);
    append_list_entry(dir_.file("list.txt").c_str(), 9); // no peer in slot 9
    append_list_entry(dir_.file("list.txt").c_str(), -1);
    append_list_entry(dir_.file("list.txt").c_str(), MAX_PLAYERS);
    EXPECT_EQ(is_address_listed(dir_.file("list.txt").c_str(), "10.0.0.7"), 0);
    EXPECT_EQ(dir_.read("list.txt"), "");
}

TEST(FormatAddress, DottedWithoutLeadingZeros)
{
    char text[16];
    format_address(inet_addr("10.0.0.7"), text);
    EXPECT_STREQ(text, "10.0.0.7");
    format_address(inet_addr("255.255.255.255"), text);
    EXPECT_STREQ(text, "255.255.255.255");
    format_address(0, text);
    EXPECT_STREQ(text, "0.0.0.0");
}

} // namespace
