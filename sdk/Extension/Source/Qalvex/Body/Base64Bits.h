// Bit areas (one byte per bit, 0 or 1) carried as standard base64: bits are
// packed eight to a byte, first bit in the most significant position.
#pragma once

#include <cstddef>
#include <cstdint>

bool is_base64_char(char c);
// The character's value in the alphabet; '=' is 0; -1 for anything else.
int base64_char_value(char c);

// Characters bits_to_base64 writes for bitCount bits at lineWidth (NUL not counted).
size_t base64_text_length(int bitCount, int lineWidth);

// Encodes bitCount bits into out (capacity bytes, NUL included), with CR LF
// after a full group once a line holds more than lineWidth - 4 characters.
// Returns the characters written (CR LF counted, NUL not), or -1 when the
// text would not fit or an argument is bad.
int bits_to_base64(const uint8_t* bits, char* out, size_t capacity, int bitCount, int lineWidth);

// Clears bitCapacity bytes of bits, then decodes textLength characters (a
// multiple of 4) into bits, most significant first; bits past bitCapacity are
// dropped and a "=" ends the data. Returns the bits written, or -1 for a bad
// length or character.
int base64_to_bits(uint8_t* bits, int bitCapacity, const char* text, int textLength);
