#include "admin/lists.h"

#include "rules/player.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>

// A list is read in pieces of this many characters; only the first piece of
// a line may hold its entry, so the tail of a long comment line never
// counts as an address.
constexpr int LIST_PIECE_LENGTH = 63;

void format_address(uint32_t host, char (&text)[16])
{
    in_addr addr{};
    addr.s_addr = host;
    if (!inet_ntop(AF_INET, &addr, text, sizeof text)) text[0] = '\0';
}

static bool is_blank(int c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

static bool word_is_address(const char* word, size_t length, const char* address)
{
    return length > 0 && word[0] != '#' && length == std::strlen(address) &&
           std::memcmp(word, address, length) == 0;
}

int32_t is_address_listed(const char* list_name, const char* address)
{
    std::FILE* file = std::fopen(list_name, "r");
    if (!file) return 0;

    // Per line: skip leading blanks, then take the first word, which must end
    // within the line's first piece; the rest of the line is passed over.
    enum { SKIPPING, IN_WORD, REST } state = SKIPPING;
    char word[LIST_PIECE_LENGTH + 1];
    size_t length = 0;
    int column = 0;
    int32_t listed = 0;
    int c;
    while (!listed && (c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            if (state == IN_WORD) listed = word_is_address(word, length, address);
            state = SKIPPING;
            column = 0;
            continue;
        }
        if (state == SKIPPING && !is_blank(c)) {
            state = column < LIST_PIECE_LENGTH ? IN_WORD : REST;
            length = 0;
        }
        if (state == IN_WORD) {
            if (is_blank(c)) {
                listed = word_is_address(word, length, address);
                state = REST;
            } else if (column >= LIST_PIECE_LENGTH) {
                state = REST; // the word runs past the first piece: not a whole word there
            } else {
                word[length++] = static_cast<char>(c);
            }
        }
        column++;
    }
    if (!listed && state == IN_WORD) listed = word_is_address(word, length, address);
    std::fclose(file);
    return listed;
}

void append_list_entry(const char* list_name, int32_t id)
{
    if (id < 0 || id >= MAX_PLAYERS || !players[id].peer) return;
    const Player& player = players[id];

    char entry[64];
    char address[16];
    format_address(player.peer->address.host, address);
    int n = std::snprintf(entry, sizeof entry, "\n%s\t# ", address);
    for (int i = 0; i < 15 && player.name[i]; i++)
        entry[n++] = static_cast<unsigned char>(player.name[i]) < 32 ? ' ' : player.name[i];

    std::FILE* file = std::fopen(list_name, "a");
    if (!file) return;
    std::fwrite(entry, 1, static_cast<size_t>(n), file);
    std::fclose(file);
}
