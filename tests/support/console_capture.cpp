/*
 * Swaps console_stream for a temporary file and puts the former stream back on destruction, so
 * captures can nest.
 */
#include "console_capture.h"

#include "shell/console_log.h"

#include <stdexcept>

ConsoleCapture::ConsoleCapture() : file_(tmpfile()), previous_(console_stream)
{
    if (!file_) throw std::runtime_error("tmpfile failed");
    console_stream = file_;
}

ConsoleCapture::~ConsoleCapture()
{
    console_stream = previous_;
    fclose(file_);
}

std::string ConsoleCapture::text() const
{
    fflush(file_);
    long end = ftell(file_);
    std::string s(end > 0 ? static_cast<size_t>(end) : 0, '\0');
    rewind(file_);
    s.resize(fread(s.data(), 1, s.size(), file_));
    // Back to the end, so later output is appended and the next ftell gives the full length.
    fseek(file_, 0, SEEK_END);
    return s;
}
