// The chat commands and the vote-kick, sent as chat lines through the
// dispatcher; replies read from the outbox.
#include "admin/lists.h"
#include "admin/removal.h"
#include "admin/vote_kick.h"
#include "protocol/messages.h"
#include "protocol/session.h"
#include "rules/player.h"
#include "shell/lang.h"
#include "support/handler_fixture.h"
#include "support/lang_fixture.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Received = std::vector<Bytes>;

// Seats numbered players in fake slots, sends chat lines through receive and reads back what the
// outbox holds. The tests run on a set wall clock, so vote deadlines can be given as START plus
// seconds.
class ChatCommandTest : public HandlerTest {
  protected:
    // Slots 0 .. count - 1 connected, the even ones joined; slot i named "p<i>".
    void seat(int32_t count)
    {
        // Odd slots are only admitted, so they have no name until one is written into them here.
        // The mix matters: a slot that has not joined can vote and be kicked, but its removal
        // sends no departure message.
        for (int32_t i = 0; i < count; i++) {
            char name[16];
            snprintf(name, sizeof name, "p%d", i);
            if (i % 2 == 0)
                join(i, TEAM_1, name);
            else
                strcpy(admit(i).name, name);
        }
        // Seating sends messages of its own; dropping them lets a test compare the outbox with
        // what its command alone caused.
        clear_outbox();
    }
    void say(int32_t id, const std::string& text) { receive(id, chat_bytes(CHAT_ALL, text)); }
    Received broadcast() { return outbox_messages_to(OUTBOX_ALL_PEERS); }
    // The entry the server appends for slot id named name.
    static std::string list_entry(int32_t id, const char* name)
    {
        // The line break comes first, not last, so an entry starts a new line even when the list
        // does not end with one.
        std::string entry = "\n";
        entry += admitted_address(id);
        entry += "\t# ";
        entry += name;
        return entry;
    }
};

} // namespace

TEST(VotesNeeded, TwoFifthsOfTheConnectedPlayersAndAtLeastTwo)
{
    // Two fifths are rounded down: 7 connected give 2.8 and so 2, 8 give 3.2 and so 3, 29 give
    // 11.6 and so 11. Below 5 the minimum of two holds, even for an empty server.
    const int32_t table[][2] = {{0, 2},  {1, 2},   {5, 2},   {7, 2},   {8, 3},   {9, 3},
                                {10, 4}, {12, 4},  {13, 5},  {15, 6},  {18, 7},  {20, 8},
                                {23, 9}, {25, 10}, {28, 11}, {29, 11}, {30, 12}, {32, 12}};
    for (const auto& row : table) EXPECT_EQ(votes_needed(row[0]), row[1]) << row[0] << " connected";
}

// Five connected players need two votes. Starting the vote counts for nothing, so slot 1 casts the
// first and slot 4 the deciding one.
TEST_F(ChatCommandTest, TwoYesVotesOfFiveKickAtTheSecond)
{
    seat(5);
    say(0, "/votekick 3");
    EXPECT_EQ(broadcast(), Received{system_line("Vote-kick against p3.")});
    EXPECT_EQ(vote_kick.target, 3);
    EXPECT_EQ(vote_kick.end_time, START + 30);
    clear_outbox();

    say(1, "/y");
    EXPECT_EQ(broadcast(), Received{system_line("1 more votes needed.")});
    EXPECT_EQ(outbox_count(), 1) << "to every peer, nothing else";
    clear_outbox();

    // The second vote removes p3 within the same chat line, without waiting for a tick.
    say(4, "/y");
    EXPECT_EQ(players[3].connected, 0);
    EXPECT_EQ(outbox_resets(), std::vector<int32_t>{3});
    EXPECT_EQ(broadcast(), Received{player_notice(3, 55)}) << "p3 had not joined: no departure message";
    EXPECT_EQ(vote_kick.target, -1);
    EXPECT_NE(console.text().find("Slot 3 was kicked."), std::string::npos);
}

// Slots 0 to needed - 1 vote and the last slot is the target, so he is not among the voters: with
// 10 connected, slots 0 to 3 vote against slot 9.
TEST_F(ChatCommandTest, TheNeededCountComesFromTheConnectedPlayersAtTheVote)
{
    for (int32_t connected : {5, 10, 30}) {
        seat(connected);
        const int32_t needed = connected == 5 ? 2 : connected == 10 ? 4 : 12;
        const int32_t target = connected - 1;
        say(0, "/votekick " + std::to_string(target));
        // Stops one vote short, to show that the target stays until the exact count is reached.
        for (int32_t voter = 0; voter < needed - 1; voter++) say(voter, "/y");
        EXPECT_EQ(players[target].connected, 1) << connected << " connected";
        EXPECT_EQ(vote_kick.vote_count, needed - 1);
        EXPECT_EQ(broadcast().back(), system_line("1 more votes needed."));
        say(needed - 1, "/y");
        EXPECT_EQ(players[target].connected, 0) << connected << " connected";
        // Each round seats its players from slot 0 again and so needs the slots and the vote as
        // they were at the start.
        restart();
    }
}

// Six connected players need two votes, so one wrongly counted vote would kick slot 5 early and
// show up in the checks.
TEST_F(ChatCommandTest, RepeatedVotesTheUpperCaseLetterAndVotesWithoutAVoteDoNothing)
{
    seat(6);
    say(1, "/y");
    say(1, "/Y");
    EXPECT_EQ(outbox_count(), 0);

    say(0, "/votekick 5");
    say(1, "/yes, kick him"); // anything may follow the letter
    clear_outbox();
    // Slot 1 has voted already, and slot 2 uses the wrong case; neither may raise the count or
    // cause a message.
    say(1, "/y");
    say(2, "/Y");
    EXPECT_EQ(vote_kick.vote_count, 1);
    EXPECT_EQ(players[5].connected, 1);
    EXPECT_EQ(outbox_count(), 0);
    say(2, "y");
    EXPECT_EQ(vote_kick.vote_count, 1) << "without the slash it is chat";
    say(0, "/y"); // the starter has not voted until he says so
    EXPECT_EQ(players[5].connected, 0);
}

// The language file supplies both the reply text and the vote letters. With JjNn loaded, j takes
// the place of y, and neither y nor the capital J counts.
TEST_F(ChatCommandTest, TheYesLetterIsTheLanguagesLowerCaseOne)
{
    write_lang_file(dir.path(), "EN", {{44, 2, "%i to go", 0}, {91, 1, "JjNn", 0}});
    load_lang_strings("KyrLang", 0);
    seat(5);
    say(0, "/votekick 2");
    say(1, "/y");
    say(1, "/J");
    EXPECT_EQ(vote_kick.vote_count, 0);
    say(1, "/j");
    EXPECT_EQ(vote_kick.vote_count, 1);
    EXPECT_EQ(broadcast().back(), system_line("1 to go"));
}

TEST_F(ChatCommandTest, VotekickNeedsNoRunningVoteAndAConnectedSlot)
{
    seat(5);
    // Slot 7 is empty, and 40 and -1 lie outside the slots. 4294967299 is 2^32 + 3 and would name
    // the connected slot 3 if it were cut to 32 bits. In /votekick3 the digit belongs to the word,
    // so no number follows.
    for (const char* line : {"/votekick 7", "/votekick 40", "/votekick -1", "/votekick", "/votekick x",
                             "/votekick 4294967299", "/votekick3"}) {
        say(0, line);
        EXPECT_EQ(vote_kick.target, -1) << line;
        EXPECT_EQ(outbox_count(), 0) << line;
    }
    // The number may be hexadecimal, as the scan takes its base from the prefix.
    say(0, "/votekick 0x3");
    EXPECT_EQ(vote_kick.target, 3);
    clear_outbox();
    // A second /votekick while one runs must neither change the target nor push the deadline back:
    // it stays at START + 30, not START + 34.
    set_wall_clock(START + 4);
    say(1, "/votekick 4");
    EXPECT_EQ(vote_kick.target, 3);
    EXPECT_EQ(vote_kick.end_time, START + 30);
    EXPECT_EQ(outbox_count(), 0);
}

// The deadline second itself still belongs to the vote; it ends once the clock has passed
// end_time.
TEST_F(ChatCommandTest, AnUndecidedVoteExpiresAtTheFirstTickOfTheThirtyFirstSecond)
{
    seat(5);
    set_wall_clock(START + 7);
    const int64_t started = START + 7;
    say(0, "/votekick 1");
    // One vote of the two needed, so only time can end this vote.
    say(2, "/y");
    clear_outbox();
    tick_at(started + 30);
    EXPECT_EQ(vote_kick.target, 1);
    EXPECT_EQ(broadcast(), Received{}) << "no notice yet; the second's positions go to the players";
    tick_at(started + 31);
    EXPECT_EQ(vote_kick.target, -1);
    EXPECT_EQ(broadcast(), Received{(Bytes{MSG_NOTICE, 255, 89})});
    EXPECT_EQ(players[1].connected, 1);
    clear_outbox();
    say(3, "/y");
    EXPECT_EQ(outbox_count(), 0) << "no vote runs";
}

// After slot 2 leaves, four players remain and two votes would still be enough. Slots 1 and 3 both
// vote, so the silence shows that the vote is gone and not merely undecided.
TEST_F(ChatCommandTest, TheTargetsDisconnectEndsTheVote)
{
    seat(5);
    say(0, "/votekick 2");
    ENetEvent gone{};
    gone.type = ENET_EVENT_TYPE_DISCONNECT;
    gone.peer = &peers[2];
    on_disconnect(gone);
    EXPECT_EQ(vote_kick.target, -1);
    clear_outbox();
    say(1, "/y");
    say(3, "/y");
    EXPECT_EQ(outbox_count(), 0);
}

// The voter is removed while his own chat line is still being handled, so the code after the kick
// must not reply to him or use his slot as if it were connected.
TEST_F(ChatCommandTest, TheTargetsOwnDecidingVoteKicksHimCleanly)
{
    seat(5);
    say(0, "/votekick 2");
    say(1, "/y");
    clear_outbox();
    say(2, "/y");
    EXPECT_EQ(players[2].connected, 0);
    EXPECT_EQ(peers[2].data, nullptr);
    EXPECT_EQ(outbox_resets(), std::vector<int32_t>{2});
    // Slot 2 had joined, so the notice is text 39 and a departure message follows, where the
    // unjoined p3 of the first test got text 55 alone.
    EXPECT_EQ(broadcast(), (Received{player_notice(2, 39), player_left(2)}));
    EXPECT_EQ(outbox_count(), 3) << "nothing sent after his removal";
}

// The three lists stand for slots 0, 1 and 2; only the sender's holds the help line.
TEST_F(ChatCommandTest, HelpIsExactAndAnsweredToTheSenderAlone)
{
    seat(3);
    say(1, "/help");
    EXPECT_EQ(
        take_received({0, 1, 2}),
        (std::vector<Received>{
            {}, {system_line("'/help' 'ping #' 'votekick #' ADMIN CMDS:'/kick #' '/ban #' 'admin #'")}, {}}));
    // The word must match in full and in lower case, with nothing after it. Unknown commands get
    // no error reply.
    for (const char* line : {"/help me", "/HELP", "/ help", "/", "/unknown 1"}) {
        say(1, line);
        EXPECT_EQ(outbox_count(), 0) << line;
    }
}

// The figure comes from the named player's peer, not the sender's, and the named player is told
// nothing. An empty slot or a missing number gets no answer.
TEST_F(ChatCommandTest, PingAnswersTheSenderWithTheNamedPlayersRoundTrip)
{
    seat(4);
    peers[3].roundTripTime = 42;
    say(0, "/ping 3");
    EXPECT_EQ(take_received({0, 3}), (std::vector<Received>{{system_line("p3's ping: 42ms")}, {}}));
    say(0, "/ping 9");
    say(0, "/ping");
    EXPECT_EQ(outbox_count(), 0);
}

// The name is made of format directives. If it were ever used as a format itself, %s and %n would
// read or write through missing arguments, and %% would shrink to one sign; it must arrive
// unchanged.
TEST_F(ChatCommandTest, NamesAndLanguageTextsReachTheChatAsWritten)
{
    seat(4);
    strcpy(players[3].name, "%s%n%x%%");
    peers[3].roundTripTime = 7;
    say(0, "/ping 3");
    say(0, "/votekick 3");
    EXPECT_EQ(outbox_messages_to(0), Received{system_line("%s%n%x%%'s ping: 7ms")});
    EXPECT_EQ(broadcast(), Received{system_line("Vote-kick against %s%n%x%%.")});
}

TEST_F(ChatCommandTest, AReplyLongerThan109CharactersIsCutThere)
{
    // The full reply is 100 letters, a space, the 15-letter name and an exclamation mark, 117
    // characters. The cut at 109 leaves the name as abcdefgh.
    const std::string long_text(100, 'v');
    write_lang_file(dir.path(), "EN", {{88, 2, long_text + " %s!", 0}});
    load_lang_strings("KyrLang", 0);
    seat(3);
    strcpy(players[2].name, "abcdefghijklmno");
    say(0, "/votekick 2");
    const Bytes line = system_line((long_text + " abcdefghijklmno!").substr(0, 109));
    // The 109 characters travel with four further bytes of message.
    ASSERT_EQ(line.size(), 113u);
    EXPECT_EQ(broadcast(), Received{line});
}

// The same commands are tried first without rights and then with them, so the silence of the first
// round is due to the missing rights.
TEST_F(ChatCommandTest, AdminCommandsNeedAnAdmin)
{
    seat(5);
    for (const char* line : {"/kick 3", "/ban 3", "/admin 3"}) say(1, line);
    EXPECT_EQ(outbox_count(), 0);
    EXPECT_EQ(players[3].connected, 1);
    EXPECT_EQ(players[3].admin, 0);

    players[1].admin = 1;
    // Rights do not help with a slot out of range, an empty slot or an unknown command; each is
    // dropped without a reply.
    say(1, "/kick 40");
    say(1, "/kick 7");
    say(1, "/op 3");
    EXPECT_EQ(outbox_count(), 0);
    say(1, "/kick 3");
    EXPECT_EQ(players[3].connected, 0);
    EXPECT_EQ(outbox_resets(), std::vector<int32_t>{3});
    EXPECT_EQ(last_kicked_ip, peers[3].address.host);
}

TEST_F(ChatCommandTest, AdminAppendsTheNamedPlayerAndGrants)
{
    seat(10);
    players[0].admin = 1;
    // Slots 0 to 9 are seated, so a decimal reading would name the empty slot 10 and grant
    // nothing.
    say(0, "/admin 010");
    EXPECT_EQ(players[8].admin, 1) << "010 is octal";
    EXPECT_EQ(dir.read(ADMIN_LIST_FILE), list_entry(8, "p8"));
    EXPECT_EQ(outbox_messages_to(8), Received{player_notice(8, 27)});

    // A list that cannot be opened gets nothing; the rights come all the same.
    ASSERT_EQ(remove(ADMIN_LIST_FILE), 0);
    // A directory under the list's name makes opening it for appending fail, whatever rights the
    // test runs with.
    ASSERT_EQ(mkdir(ADMIN_LIST_FILE, 0700), 0);
    say(0, "/admin 5");
    EXPECT_EQ(players[5].admin, 1);
}

TEST_F(ChatCommandTest, BanAppendsTheAddressToTheBanList)
{
    seat(4);
    players[0].admin = 1;
    say(0, "/ban 3");
    EXPECT_EQ(players[3].connected, 0);
    EXPECT_EQ(dir.read(BAN_LIST_FILE), list_entry(3, "p3"));
    // Reads the entry back with the list lookup, so the written format and the reader are held to
    // each other.
    EXPECT_EQ(is_address_listed(BAN_LIST_FILE, admitted_address(3).c_str()), 1);
    EXPECT_EQ(last_kicked_ip, 0u) << "a ban is no kick";
}

// Sender and target are the same slot, which is freed in the middle of his own command. The
// departure message must be the last broadcast, with nothing sent for him afterwards.
TEST_F(ChatCommandTest, AnAdminWhoKicksOrBansHimselfIsRemovedCleanly)
{
    for (const char* command : {"/kick 2", "/ban 2"}) {
        seat(4);
        players[2].admin = 1;
        say(2, command);
        EXPECT_EQ(players[2].connected, 0) << command;
        EXPECT_EQ(peers[2].data, nullptr);
        EXPECT_EQ(outbox_resets(), std::vector<int32_t>{2});
        EXPECT_EQ(broadcast().back(), player_left(2));
        restart();
    }
}
