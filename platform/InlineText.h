#pragma once

#include <QString>

namespace platform {

// `text` (a name or a path read from the system) as it may stand inside a sentence of
// ours: every control character (line breaks, tabs), line or paragraph separator and
// format character (bidi embeddings, overrides, isolates and marks, zero-width
// characters) becomes U+FFFD, so that it can neither start a line of its own nor turn
// the rest of the sentence around. Surrogate pairs are kept whole.
QString inlineText(const QString &text);

// A text of several lines of our own as it may be shown: each line as inlineText
// makes it, the line breaks ("\n") between them kept. A name that goes into one
// is made inline first, or a line break of its own would stand as ours.
QString inlineLines(const QString &text);

// `text` (a path) quoted for a command the user is told to copy into a shell: it
// stays the real path, not the one inlineText shows, and runs exactly as written.
// The line is plain printable ASCII, so it names the same bytes in every locale and
// through every terminal: in POSIX single quotes ('it'\''s') when the text is plain
// printable ASCII itself, else in bash's $'…', with line breaks and tabs as \n and \t,
// quotes and backslashes escaped, and every other control and every byte of a
// character beyond ASCII as \xNN (U+202E as \xE2\x80\xAE).
QString shellQuoted(const QString &text);

} // namespace platform
