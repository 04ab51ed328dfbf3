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

} // namespace platform
