// Starts that create the game host on UDP 32887: in-process through
// start_server with stand-ins for the server list and the IP-echo service,
// and end to end with the real executable in a runtime folder of its own.
#include "platform/console_keys.h"
#include "protocol/messages.h"
#include "rules/game_mode.h"
#include "shell/config.h"
#include "shell/lang.h"
#include "shell/master.h"
#include "shell/server.h"
#include "shell/server_state.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/real_server.h"
#include "support/stand_ins.h"
#include "support/start_fixture.h"
#include "support/temp_dir.h"
#include "world/edit.h"
#include "world/floating.h"
#include "world/map_file.h"
#include "world/map_store.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <enet/enet.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The stream of the map a server plays after loading the file: loaded and
// prepared here the way the start does.
std::string map_in_play(const std::string& path)
{
    // Works on this process's own map globals, apart from those of a server running as a separate
    // process. Floating parts are removed after parsing because a start does so too; without that
    // step the shapes could differ from the map being served.
    EXPECT_EQ(alloc_edit_arena(), 0);
    reset_row_cache();
    EXPECT_EQ(read_map_file(fopen(path.c_str(), "rb")), 1);
    parse_map();
    remove_all_floating();
    free_edit_arena();
    std::string stream;
    // Columns are joined in table order with no separators, which is the layout span_headers
    // walks.
    for (const SpanHeader* column : column_table)
        stream.append(reinterpret_cast<const char*>(column), static_cast<size_t>(get_column_size(column)));
    return stream;
}

// Every span header of a map stream, in order: the shape of the map without
// its colours (exposed voxels get randomly jittered colours as the map is
// prepared). Empty when the stream does not hold 262,144 columns.
std::vector<uint32_t> span_headers(const std::string& stream)
{
    std::vector<uint32_t> headers;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t pos = 0;
    for (int32_t column = 0; column < MAP_COLUMNS; column++) {
        // The remaining byte count bounds the measurement, so a truncated stream ends in a
        // negative size and an empty result.
        const int32_t size = measure_column(bytes + pos, static_cast<int32_t>(stream.size() - pos));
        if (size < 0) return {};
        for (size_t span = pos; span < pos + static_cast<size_t>(size);) {
            uint32_t header;
            std::memcpy(&header, bytes + span, 4);
            headers.push_back(header);
            // The first byte of a span is its length in 4-byte words, header included: 3 puts the
            // next header 12 bytes on. Zero marks the last span of the column, whose extent this
            // byte does not give, so pos advances by the measured column size instead.
            if (bytes[span] == 0) break;
            span += 4u * bytes[span];
        }
        pos += static_cast<size_t>(size);
    }
    // Bytes left over after the last column also make the result empty.
    return pos == stream.size() ? headers : std::vector<uint32_t>{};
}

TEST(ServerStart, RegistersAndReportsThePublicAddress)
{
    StartFolders folders;
    folders.write_exe("client.exe", "client");
    MasterStandIn list;
    ASSERT_TRUE(list.ok()) << "UDP 32886 is taken";
    EchoStandIn echo;
    if (!echo.ok()) GTEST_SKIP() << "cannot bind TCP port 80 on 127.0.0.1 (needs root or a free port)";
    echo.answer({"HTTP/1.0 200 OK\r\n", "Content-Length: 9\r\n\r\n", "127.0.0.1"});

    ConsoleCapture console;
    // Asks for 40 players and for registration. The cap must show in two places: the peer count of
    // the game host and the first byte of the registration, both 32.
    ASSERT_EQ(start_server(folders.open_flat_map(), 0, 40, "abc", 1), START_OK);
    echo.request();
    EXPECT_EQ(console.text(), "\ns81\n\ns9\n\ns67\n\ns68\n\ns14\n\ns47\n\ns74\n\ns72 16777343\n");
    EXPECT_EQ(game_host->peerCount, 32u) << "the limit is capped at 32";
    EXPECT_EQ(game_host->address.port, GAME_PORT);
    // Up to 200 rounds of 5 ms, about a second. The client side has to be serviced here because
    // ENet moves queued packets only when its host is serviced or flushed.
    for (int i = 0; i < 200 && list.messages().empty(); i++) {
        service_master();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(list.connect_data(), std::vector<uint32_t>{25});
    EXPECT_EQ(list.messages(), (std::vector<Bytes>{{32, 'a', 'b', 'c', 0}}));

    deinit_server();
    EXPECT_EQ(game_host, nullptr);
    EXPECT_EQ(master_host, nullptr);
    for (int i = 0; i < 200 && list.disconnects() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(list.disconnects(), 1) << "the shutdown disconnects from the server list";
}

TEST(ServerStart, UnreachableServerListDoesNotStopTheStart)
{
    StartFolders folders;
    folders.write_exe("client.exe", "");
    snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "127.0.0.2"); // nothing listens there
    ConsoleCapture console;
    // Registration is requested with no server list running. In the output, s18 takes the place of
    // s67 and s68, and s46 takes the place of s72 because the address query fails too.
    ASSERT_EQ(start_server(folders.open_flat_map(), 1, 4, "abc", 1), START_OK);
    EXPECT_EQ(console.text(), "\ns81\n\ns9\n\ns18\n\ns14\n\ns47\n\ns74\n\ns46\n");
    // The CRC-32 of no bytes is 0, so an empty client file is a valid start and not an error.
    EXPECT_EQ(client_checksum, 0u) << "an empty client file";
    EXPECT_EQ(game_host->peerCount, 4u);
    EXPECT_NE(master_host, nullptr) << "what the connection created stays in place";
}

TEST(ServerStart, ChecksumIsTheCrcOfTheWholeClientFile)
{
    StartFolders folders;
    folders.write_exe("client.exe", "123456789");
    snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "127.0.0.2");
    ConsoleCapture console;
    ASSERT_EQ(start_server(folders.open_flat_map(), 0, 32, "abc", 0), START_OK);
    // On a little-endian machine the variable holds 0x2639F4CB. Comparing through htonl keeps the
    // expectation right for either byte order.
    EXPECT_EQ(client_checksum, htonl(0xCBF43926u)) << "the CRC-32 check value, in network byte order";
    EXPECT_EQ(master_host, nullptr);
}

// What ENet has received from one client and the loop has not taken yet is
// bounded: a burst beyond it between two services is dropped, not buffered.
TEST(ServerStart, GameHostBuffersLittleThatTheLoopHasNotTaken)
{
    StartFolders folders;
    folders.write_exe("client.exe", "client");
    snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "127.0.0.2");
    ConsoleCapture console;
    ASSERT_EQ(start_server(folders.open_flat_map(), 0, 4, "abc", 0), START_OK);

    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    // ENet needs the same compressor at both ends; a host without one discards compressed
    // datagrams.
    enet_host_compress_with_range_coder(client);
    ENetAddress to;
    enet_address_set_host(&to, "127.0.0.1");
    to.port = GAME_PORT;
    ENetPeer* peer = enet_host_connect(client, &to, 1, 0);
    ENetPeer* at_server = nullptr;
    ENetEvent e;
    // One thread drives both ends, since the handshake needs replies from each. The loop ends once
    // the client is connected and the server side has reported its peer, whose waiting data is
    // examined below.
    for (int i = 0; i < 500 && (peer->state != ENET_PEER_STATE_CONNECTED || !at_server); i++) {
        if (enet_host_service(client, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        if (enet_host_service(game_host, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) at_server = e.peer;
    }
    ASSERT_NE(at_server, nullptr);

    // 200 KB of unsequenced packets, each within one datagram.
    Bytes bytes(1200);
    // Unsequenced packets are not resent, so whatever the server side drops stays lost and shows
    // up as missing bytes. The total is 170 * 1200 = 204,000.
    for (int i = 0; i < 170; i++) {
        for (size_t j = 0; j < bytes.size(); j++)
            bytes[j] = static_cast<uint8_t>(j * 7 + static_cast<size_t>(i));
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED));
    }
    enet_host_flush(client);
    // Lets the burst reach the server's socket first, so that a single service call finds it all
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t taken = 0;
    ASSERT_GT(enet_host_service(game_host, &e, 0), 0) << "one service receives the whole burst";
    // ENet subtracts a packet from totalWaitingData when it hands it out, so the one already in
    // the event is added back.
    const size_t waiting =
        at_server->totalWaitingData + (e.type == ENET_EVENT_TYPE_RECEIVE ? e.packet->dataLength : 0);
    // The event from the call above is still unhandled, so the body runs before the next service
    // call. Received packets belong to the caller and are destroyed here.
    do {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            taken += e.packet->dataLength;
            enet_packet_destroy(e.packet);
        }
    } while (enet_host_service(game_host, &e, 0) > 0);
    // ENet compares the waiting total with its limit before adding a packet, so the total can pass
    // 64 KB by up to one packet: 65,536 + 1,200 = 66,736 bytes.
    EXPECT_LE(waiting, 64u * 1024 + bytes.size());
    EXPECT_GE(taken, 32u * 1024) << "what fits is taken";
    EXPECT_LT(taken, 170 * bytes.size()) << "the rest was dropped";
    enet_host_destroy(client);
}

TEST(ServerStart, TakenGamePortFailsWithMinusThree)
{
    StartFolders folders;
    folders.write_exe("client.exe", "client");
    // The port is occupied before start_server runs, so ENet has to be initialised here; the call
    // at the end balances it.
    ASSERT_EQ(enet_initialize(), 0);
    ENetAddress address{ENET_HOST_ANY, GAME_PORT};
    ENetHost* squatter = enet_host_create(&address, 1, 1, 0, 0);
    ASSERT_NE(squatter, nullptr) << "UDP 32887 is taken";
    ConsoleCapture console;
    EXPECT_EQ(start_server(folders.open_flat_map(), 0, 32, "abc", 0), START_ERR_HOST);
    // Only s19 is printed, without the s81 that opens a successful start: the host failure ends
    // the start before any other message.
    EXPECT_EQ(console.text(), "\ns19\n");
    EXPECT_EQ(game_host, nullptr);
    enet_host_destroy(squatter);
    enet_deinitialize();
}

// Holds copies taken before the shutdown, because deinit_server leaves game_host null.
struct ConsoleStartSeen {
    size_t peer_count;                // of the game host
    std::vector<Bytes> registrations; // what the server list received
};

// The console start with these answers, against a server-list stand-in (the
// IP-echo query goes where nothing listens), shut down once a registration
// had time to arrive.
ConsoleStartSeen console_start(StartFolders& folders, const char* answers)
{
    folders.write_exe("client.exe", "client");
    folders.write_start("answers.txt", answers);
    // Answers are read from this file in place of the keyboard, one line per question. The
    // relative name works only while the start folder is the current directory.
    key_input = fopen("answers.txt", "r");
    MasterStandIn list;
    EXPECT_TRUE(list.ok()) << "UDP 32886 is taken";
    snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "127.0.0.2");
    ConsoleCapture console;
    EXPECT_EQ(start_server_interactive(), START_OK) << console.text();
    fclose(key_input);
    // Restored at once so that nothing later reads from the closed file.
    key_input = stdin;
    // Without a master host there is no registration to wait for, so the loop is skipped;
    // otherwise it gives up after about a second.
    for (int i = 0; i < 200 && master_host && list.messages().empty(); i++) {
        service_master();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ConsoleStartSeen seen{game_host ? game_host->peerCount : 0, list.messages()};
    deinit_server(); // while the server list still answers the goodbye
    return seen;
}

TEST(ServerStart, ConsoleAnswersGiveLimitNameAndRegistration)
{
    StartFolders folders;
    // The answers are, in order, map, mode, player limit, server name and whether to register. The
    // limit returns as the first byte of the registration, followed by the name and a zero byte.
    const ConsoleStartSeen seen = console_start(folders, "flat\ntc\n12\nmy server\nyes\n");
    EXPECT_EQ(game_mode, GAME_MODE_TC);
    EXPECT_EQ(seen.peer_count, 12u);
    const std::string name = "my server";
    Bytes expected = {12};
    expected.insert(expected.end(), name.begin(), name.end());
    expected.push_back(0);
    EXPECT_EQ(seen.registrations, std::vector<Bytes>{expected});
}

// A language may give one character to both answers; it counts as yes.
TEST(ServerStart, AnAnswerCharacterOfYesAndNoRegisters)
{
    StartFolders folders;
    std::vector<LangSourceEntry> texts;
    // Other start texts are left blank, since this test looks only at the registration and not at
    // the output.
    for (int i = 0; i < START_STRING_COUNT; i++) texts.push_back({START_STRINGS[i], 1, "", 0});
    texts.push_back({91, 1, "OoNo", 0});
    write_lang_file(folders.start_dir(), "EN", texts);
    load_lang_strings("KyrLang", 0);
    // Confirms that 'o' really is a "no" character as well. Without this the registration below
    // would not show that "yes" wins the tie.
    ASSERT_EQ(answer_no_lower, 'o');
    EXPECT_EQ(console_start(folders, "flat\nctf\n4\nname\no\n").registrations.size(), 1u) << "registered";
}

TEST_F(RealServer, GeneratesServesTheMapAndQuitsInOrder)
{
    start();
    // This is the last of the three messages looked up below, so the earlier ones are already in
    // the captured output.
    ASSERT_TRUE(wait_for_output("public IP address")) << output_;
    const size_t generating = output_.find("\nNo map file given: generating a new map...\n");
    const size_t hosting = output_.find("\nGame host created on UDP port 32887.\n");
    const size_t asking = output_.find("\nAsking for the public IP address...\n");
    ASSERT_NE(generating, std::string::npos) << output_;
    ASSERT_NE(hosting, std::string::npos) << output_;
    ASSERT_NE(asking, std::string::npos) << output_;
    EXPECT_LT(generating, hosting);
    EXPECT_LT(hosting, asking);
    ASSERT_FALSE(read_file("vxl/lastgen.vxl").empty()) << "the generated map was saved";

    // Flipping the lowest bit guarantees a checksum different from the correct one.
    GameClient wrong(checksum_of(client_) ^ 1);
    GameClient right(checksum_of(client_));
    ASSERT_TRUE(right.service_until_state_data(10000)) << output_;
    // Serviced only after the other client has received its full state, when the server has shown
    // that it is sending. The silence is then a refusal and not a slow start.
    wrong.service_for(500);
    EXPECT_TRUE(wrong.connected) << "refused after the connection, at the ENet level";
    EXPECT_TRUE(wrong.received.empty()) << "a wrong checksum is refused";

    // The map start, the chunks of the compressed map, the state data.
    ASSERT_GE(right.received.size(), 3u);
    ASSERT_EQ(right.received.front().size(), sizeof(MapStartMsg));
    EXPECT_EQ(right.received.front()[0], MSG_MAP_START);
    // Each chunk is a type byte followed by compressed data. The pieces are joined in order of
    // arrival, and the first message of another type ends the map.
    std::string compressed;
    size_t i = 1;
    for (; i < right.received.size() && right.received[i][0] == MSG_MAP_CHUNK; i++)
        compressed.append(right.received[i].begin() + 1, right.received[i].end());
    uint32_t announced;
    // The map start carries the total compressed size at byte offset 4; memcpy reads it without
    // relying on alignment.
    std::memcpy(&announced, right.received.front().data() + 4, 4);
    EXPECT_EQ(announced, compressed.size());
    std::string unpacked(MAX_MAP_FILE_BYTES, '\0');
    // On input, length is the room available; uncompress replaces it with the size actually
    // written, to which the string is then cut.
    uLongf length = unpacked.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &length,
                         reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
              Z_OK);
    unpacked.resize(length);
    EXPECT_EQ(span_headers(unpacked), span_headers(map_in_play(runtime() + "/vxl/lastgen.vxl")))
        << "the map served has the shape of the map saved, as played";
    EXPECT_EQ(right.received.back()[0], MSG_STATE_DATA);

    ASSERT_EQ(write(to_server_, "quit\n", 5), 5);
    EXPECT_EQ(wait_for_exit(), 0) << output_;
    right.service_for(100);

    // Read only after the process has exited, so the log is complete. It holds the console
    // messages with an [INFO] prefix and without the leading blank line.
    const std::string log = read_file("kyr_server_log.txt");
    for (const char* line :
         {"[INFO] No map file given: generating a new map...\n",
          "[INFO] Game host created on UDP port 32887.\n", "[INFO] Asking for the public IP address...\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;

    // Shut down in order: the port is free again and the log was closed whole.
    ENetAddress address{ENET_HOST_ANY, GAME_PORT};
    // Creating a host binds the port, which yields null while another socket still holds it.
    ENetHost* again = enet_host_create(&address, 1, 1, 0, 0);
    EXPECT_NE(again, nullptr) << "the game host was destroyed";
    if (again) enet_host_destroy(again);
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(RealServer, SigtermEndsTheServerAsQuitDoes)
{
    write_file("server_config.ini", "[server]\nmasterhost = 127.0.0.1\nipechohost = 127.0.0.1\n");
    start();
    ASSERT_TRUE(wait_for_output("public IP address")) << output_;
    kill(server_pid(), SIGTERM);
    // An exit code of 0 shows that the signal was handled; its default action would have killed
    // the process instead.
    EXPECT_EQ(wait_for_exit(), 0) << output_;
}

TEST_F(RealServer, FailedStartExitsWithItsCode)
{
    std::filesystem::remove(runtime() + "/client.exe");
    start();
    // Closing the pipe gives the server end of input, so a pause that waits for a key returns.
    close(to_server_); // no terminal: the pause does not wait
    to_server_ = -1;
    // An exit status keeps only the low eight bits, so -1 arrives as 255.
    EXPECT_EQ(wait_for_exit(60000), 255) << "-1 from the configuration start\n" << output_;
    EXPECT_NE(output_.find("client.exe"), std::string::npos) << output_;
}

} // namespace
