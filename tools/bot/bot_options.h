#pragma once
// The bot's command line.
#include <cstdint>

constexpr int BOT_MODE_HONEST = 0;
constexpr int BOT_MODE_HOSTILE = 1;

struct BotOptions {
    char server[64];   // server address
    uint16_t port;     // game port
    char bind[64];     // source address; each bot its own, as kicks and bans go by address
    uint32_t checksum; // connect data
    int have_checksum; // --checksum or --client-exe given
    uint64_t seed;
    double duration; // seconds of play
    int mode;        // BOT_MODE_HONEST or BOT_MODE_HOSTILE
    int team;        // 0 or 1
    int weapon;      // 0, 1 or 2
    char name[16];
    char stats[256];       // where the stats line goes; empty for stdout
    double orientation_hz; // orientation reports per second
    double position_hz;    // position reports per second
    double leave_every;    // mean seconds between a chosen leave and rejoin; 0 never
    double map_timeout;    // seconds a map may take to arrive
};

// Fills options from argv: 0, or -1 after printing what is wrong (and the
// usage) to stderr.
int parse_bot_options(int argc, char** argv, BotOptions& options);
// enet_crc32 of a whole file, as the server computes its client checksum:
// 0 and *checksum set, or -1 when the file cannot be read.
int file_checksum(const char* path, uint32_t* checksum);
