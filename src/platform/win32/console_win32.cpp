/*
 * False when the stream is redirected to a file or pipe.
 */
#include <io.h>

#include "platform/platform.h"

bool IsTerminalStream(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
