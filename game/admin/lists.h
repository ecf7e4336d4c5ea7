#pragma once
#include <cstdint>

// The two address lists, plain text in the working directory.
constexpr const char* BAN_LIST_FILE = "banlist.txt";
constexpr const char* ADMIN_LIST_FILE = "adminlist.txt";

// 1 when the first word of a line of the list is exactly address (dotted
// IPv4 text). Blank lines and lines whose first word begins with "#" hold no
// entry; a list that cannot be read is empty.
int32_t is_address_listed(const char* list_name, const char* address);

// Appends the entry of the connected player in slot id: a line break, his
// dotted address, a tab, "# " and his name (control characters as blanks).
// A list that cannot be opened gets nothing; the caller goes on either way.
void append_list_entry(const char* list_name, int32_t id);

// The dotted text of an ENet host address (network byte order), as the
// standard conversion writes it. text must hold 16 bytes.
void format_address(uint32_t host, char (&text)[16]);
