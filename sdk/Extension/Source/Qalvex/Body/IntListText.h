// Comma-separated integer lists ("1,2,7"): channel and output lists of alarm
// handling, frame-rate and bit-rate tables.
#pragma once

// Writes list[0..count) as "%d" joined by ",", leaving out the trailing entries
// equal to fill (an all-fill list is ""). dst (size bytes) is cleared first;
// the text must fit in size - 2 characters, else -1 rather than a cut number.
int int_list_to_text(char* dst, int size, const int* list, int count, int fill);

// Fills list[0..count) with fill, then reads up to count comma-separated
// values; an empty piece reads 0. Returns the number of values read, or -1 for
// a null argument, count below 1, a piece of 31 characters or more, or a piece
// that is not a decimal int32.
int text_to_int_list(const char* text, int* list, int count, int fill);
