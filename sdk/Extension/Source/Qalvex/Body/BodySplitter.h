// Turns a received generation-2 body ("body" with one child per parameter)
// into typed parameters in a parameter buffer.
#pragma once

#include <cstdint>

#include "Body/ParamList.h"

enum { QX_BODY_TEXT_MAX = 40020 };

// Converts the children of the body text (text.base, text.used bytes; the
// text is not written to) into out[0..maxOut) and buffer. The root's name must
// be a case-insensitive prefix of "body". Children of unknown elements are
// skipped; reading stops once maxOut parameters are converted. Returns the
// number converted, 0 for an empty text, -1 on failure (the buffer is then
// left as it was).
int cgi_body_x2s(PARAM_DESC* defaults, uint32_t defaultCount, PARAM_DESC* out, uint32_t maxOut, PARAM_BUF* buffer,
                 PARAM_BUF text);
