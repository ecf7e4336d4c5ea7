#pragma once
#include <cstdio>
#include <string>

// Redirects the server's console output (console_stream) into a temporary
// file for the lifetime of the object.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything written so far.
    std::string text() const;

  private:
    FILE* file_;
    FILE* previous_;
};
