/*
 * Turns the command line into a filled BotOptions: defaults are written first, then each key and
 * value pair overwrites one field, so the last of two equal options wins. Values are checked while
 * they are read, and the first bad one ends the parse. The only value without a default is the
 * checksum, which comes either as a number or from hashing a client file.
 */
#include "bot_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <vector>

namespace {

const char USAGE[] =
    "usage: kyr_bot [--server ADDR] [--port N] [--bind ADDR] (--checksum N | --client-exe PATH)\n"
    "               [--seed N] [--duration S] [--mode honest|hostile] [--team 0|1] [--weapon 0|1|2]\n"
    "               [--name NAME] [--stats PATH] [--orientation-hz N] [--position-hz N]\n"
    "               [--leave-every S] [--map-timeout S]\n";

// A value must leave room for the terminator: a 16-byte name field takes up to 15 characters.
// Longer ones are refused rather than cut, as a shortened address or path would mean something
// else.
int copy_option(char* field, size_t size, const char* value)
{
    if (strlen(value) >= size) return -1;
    snprintf(field, size, "%s", value);
    return 0;
}

int read_number(const char* value, double lo, double hi, double* out)
{
    char* end = nullptr;
    const double v = strtod(value, &end);
    // Rejects empty text and trailing characters such as "30x". The range test is written as a
    // negated "inside", so NaN, which fails both comparisons, is refused as well.
    if (end == value || *end != '\0' || !(v >= lo && v <= hi)) return -1;
    *out = v;
    return 0;
}

// One option and its value: 0, or -1 when the option is unknown or its value wrong.
int apply_option(const char* key, const char* value, BotOptions& o)
{
    double v = 0;
    if (strcmp(key, "--server") == 0) return copy_option(o.server, sizeof o.server, value);
    if (strcmp(key, "--bind") == 0) return copy_option(o.bind, sizeof o.bind, value);
    if (strcmp(key, "--name") == 0) return copy_option(o.name, sizeof o.name, value);
    if (strcmp(key, "--stats") == 0) return copy_option(o.stats, sizeof o.stats, value);
    if (strcmp(key, "--client-exe") == 0) {
        // A file that cannot be read also clears the flag, so an earlier checksum does not count
        // as given.
        o.have_checksum = file_checksum(value, &o.checksum) == 0;
        return o.have_checksum ? 0 : -1;
    }
    if (strcmp(key, "--mode") == 0) {
        if (strcmp(value, "honest") == 0)
            o.mode = BOT_MODE_HONEST;
        else if (strcmp(value, "hostile") == 0)
            o.mode = BOT_MODE_HOSTILE;
        else
            return -1;
        return 0;
    }
    if (strcmp(key, "--checksum") == 0) {
        char* end = nullptr;
        // Base 0 accepts decimal as well as 0x-prefixed hex. The wide type lets a value above 32
        // bits be seen and refused instead of being cut.
        const unsigned long long c = strtoull(value, &end, 0);
        if (end == value || *end != '\0' || c > 0xffffffffull) return -1;
        o.checksum = static_cast<uint32_t>(c);
        o.have_checksum = 1;
        return 0;
    }
    if (strcmp(key, "--port") == 0) {
        if (read_number(value, 1, 65535, &v) != 0) return -1;
        o.port = static_cast<uint16_t>(v);
        return 0;
    }
    if (strcmp(key, "--seed") == 0) {
        char* end = nullptr;
        o.seed = strtoull(value, &end, 0);
        return end == value || *end != '\0' ? -1 : 0;
    }
    if (strcmp(key, "--team") == 0) {
        if (read_number(value, 0, 1, &v) != 0) return -1;
        o.team = static_cast<int>(v);
        return 0;
    }
    if (strcmp(key, "--weapon") == 0) {
        if (read_number(value, 0, 2, &v) != 0) return -1;
        o.weapon = static_cast<int>(v);
        return 0;
    }
    if (strcmp(key, "--duration") == 0) return read_number(value, 0, 1e7, &o.duration);
    if (strcmp(key, "--orientation-hz") == 0) return read_number(value, 0.1, 1000, &o.orientation_hz);
    if (strcmp(key, "--position-hz") == 0) return read_number(value, 0.1, 1000, &o.position_hz);
    if (strcmp(key, "--leave-every") == 0) return read_number(value, 0, 1e7, &o.leave_every);
    if (strcmp(key, "--map-timeout") == 0) return read_number(value, 1, 1e5, &o.map_timeout);
    return -1;
}

} // namespace

int file_checksum(const char* path, uint32_t* checksum)
{
    // Binary mode keeps the bytes as they are on disk; a text-mode conversion would change the
    // checksum.
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return -1;
    std::vector<uint8_t> image;
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) image.insert(image.end(), block, block + n);
    // fread returns 0 both at the end and on an error, so ferror tells them apart before a partial
    // image is hashed.
    const int failed = ferror(f);
    fclose(f);
    if (failed) return -1;
    ENetBuffer buffer;
    buffer.data = image.data();
    buffer.dataLength = image.size();
    *checksum = enet_crc32(&buffer, 1);
    return 0;
}

int parse_bot_options(int argc, char** argv, BotOptions& o)
{
    // Zeroing gives team, weapon, have_checksum and the stats path their defaults.
    memset(&o, 0, sizeof o);
    snprintf(o.server, sizeof o.server, "127.0.0.1");
    snprintf(o.bind, sizeof o.bind, "127.0.0.2");
    snprintf(o.name, sizeof o.name, "bot");
    o.port = 32887;
    o.seed = 1;
    o.duration = 60;
    o.mode = BOT_MODE_HONEST;
    o.orientation_hz = 30;
    o.position_hz = 1;
    o.leave_every = 120;
    o.map_timeout = 60;
    // Options come strictly in pairs, so a last key without a value fails here.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || apply_option(argv[i], argv[i + 1], o) != 0) {
            fprintf(stderr, "kyr_bot: bad option %s%s%s\n%s", argv[i], i + 1 < argc ? " " : "",
                    i + 1 < argc ? argv[i + 1] : "", USAGE);
            return -1;
        }
    }
    if (!o.have_checksum) {
        fprintf(stderr, "kyr_bot: --checksum or --client-exe is needed\n%s", USAGE);
        return -1;
    }
    return 0;
}
