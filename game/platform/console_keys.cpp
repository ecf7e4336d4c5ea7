#include "platform/console_keys.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

FILE* key_input = stdin;
FILE* key_echo = stdout;

namespace {

bool input_ended = false;
int pending = -1; // a raw byte read by kbhit and not yet taken by getche
bool after_cr = false;

bool fake_on = false;
char fake_queue[4096];
size_t fake_head = 0;
size_t fake_tail = 0;

bool raw_mode = false;
bool handlers_installed = false;
termios saved_termios;
int raw_fd = -1;

// A terminal that is our controlling one while another process group is in
// front: reading it or setting its mode would stop the process (SIGTTIN,
// SIGTTOU). A terminal that is not our controlling one has no such rule.
bool terminal_in_background(int fd)
{
    pid_t front = tcgetpgrp(fd);
    return front >= 0 && front != getpgrp();
}

void restore_on_exit()
{
    restore_terminal();
}

void fatal_signal(int sig)
{
    if (raw_mode && !terminal_in_background(raw_fd)) tcsetattr(raw_fd, TCSANOW, &saved_termios);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The stream last found not to be a terminal: polled about a thousand times a
// second, it is not asked again.
FILE* not_a_terminal = nullptr;

void enter_raw_mode(int fd)
{
    if (raw_mode || key_input == not_a_terminal) return;
    if (!isatty(fd)) {
        not_a_terminal = key_input;
        return;
    }
    if (tcgetattr(fd, &saved_termios) != 0) return;
    termios raw = saved_termios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
    raw_mode = true;
    raw_fd = fd;
    if (!handlers_installed) {
        handlers_installed = true;
        atexit(restore_on_exit);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGHUP}) signal(sig, fatal_signal);
    }
}

// Bytes already in the stream's buffer (read there by an earlier line read)
// are waiting keys too, though the descriptor may have nothing left.
bool stream_has_buffered(FILE* f)
{
    return f->_IO_read_ptr < f->_IO_read_end;
}

// The next raw byte if one is waiting, -1 otherwise; notes the end of input.
int poll_raw_byte()
{
    if (fake_on) {
        if (fake_head == fake_tail) return -1;
        return static_cast<unsigned char>(fake_queue[fake_head++ % sizeof fake_queue]);
    }
    if (input_ended || !key_input) return -1;
    int fd = fileno(key_input);
    if (fd < 0) {
        input_ended = true;
        return -1;
    }
    if (key_input != not_a_terminal && terminal_in_background(fd)) {
        // The group in front owns the terminal's mode now: ours is taken
        // afresh at the first poll in front again.
        raw_mode = false;
        return -1;
    }
    enter_raw_mode(fd);
    if (!stream_has_buffered(key_input)) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r == 0) return -1;
        if (r < 0 || (p.revents & POLLNVAL)) {
            input_ended = r > 0;
            return -1;
        }
    }
    int c = getc(key_input);
    if (c == EOF) {
        input_ended = true;
        return -1;
    }
    return c;
}

// Finds the next key, dropping the LF of a CR LF pair.
int next_key_byte()
{
    for (;;) {
        int c = poll_raw_byte();
        if (c < 0) return -1;
        bool lf_after_cr = c == '\n' && after_cr;
        after_cr = c == '\r';
        if (!lf_after_cr) return c;
    }
}

int map_key(int c)
{
    if (c == '\r' || c == '\n') return KEY_ENTER;
    if (c == 127) return KEY_BACKSPACE;
    return c;
}

void echo_key(int key)
{
    if (!key_echo) return;
    if (key == KEY_ENTER)
        fputc('\n', key_echo);
    else
        fputc(key, key_echo);
    fflush(key_echo);
}

} // namespace

int kbhit()
{
    if (pending < 0) pending = next_key_byte();
    return pending >= 0;
}

int getche()
{
    if (pending < 0 && !kbhit()) {
        // Nothing waits: block as the console read does, unless input ended.
        if (fake_on || input_ended || !key_input) return 0;
        pollfd p{fileno(key_input), POLLIN, 0};
        while (poll(&p, 1, -1) < 0) {
        }
        if (!kbhit()) return 0;
    }
    int key = map_key(pending);
    pending = -1;
    echo_key(key);
    return key;
}

void restore_terminal()
{
    if (!raw_mode) return;
    if (!terminal_in_background(raw_fd)) tcsetattr(raw_fd, TCSANOW, &saved_termios);
    raw_mode = false;
}

bool may_read_terminal(FILE* stream)
{
    return stream && isatty(fileno(stream)) && !terminal_in_background(fileno(stream));
}

void fake_keys_enable()
{
    fake_on = true;
    fake_head = fake_tail = 0;
    pending = -1;
    after_cr = false;
}

void fake_keys_disable()
{
    fake_on = false;
    pending = -1;
    after_cr = false;
}

void fake_keys_push(const char* bytes, size_t length)
{
    for (size_t i = 0; i < length && fake_tail - fake_head < sizeof fake_queue; i++)
        fake_queue[fake_tail++ % sizeof fake_queue] = bytes[i];
}

void fake_keys_push(const char* text)
{
    fake_keys_push(text, strlen(text));
}

void reset_console_keys()
{
    input_ended = false;
    not_a_terminal = nullptr;
    pending = -1;
    after_cr = false;
}
