// Error lines of the MP4 library: printed on standard output, red unless plain.
// Tests install a sink to see the text between the colour sequences.
#pragma once

#include <functional>
#include <string>

namespace qx::mp4 {

// Red message: ESC "[0;31m" text ESC "[0;0m".
void printError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Plain message, no colour sequences.
void printPlain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The sink gets the formatted text without colour sequences; an empty
// function restores standard output.
using MessageSink = std::function<void(const std::string& text)>;
void setMessageSink(MessageSink sink);

}  // namespace qx::mp4
