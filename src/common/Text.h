#pragma once

#include <QString>
#include <QStringList>

namespace feedwell {

// Removes every character at or below U+0020 from both ends; other white space (U+00A0) stays.
QString Trim(const QString& text);

// Splits into lines: CR LF, a lone CR and a lone LF each end a line. An empty text has no lines,
// a break at the very end opens no further line, and a NUL ends the text.
QStringList SplitLines(const QString& text);

// Joins lines, each followed by CR LF (the last one too).
QString JoinLines(const QStringList& lines);

// Turns every line end into CR LF without adding or removing lines.
QString NormalizeLineEnds(const QString& text);

// Whether TerminalSafe keeps a line feed as a line break or shows it escaped.
enum class LineBreaks { Escape, Keep };

// The text as a terminal may print it: C0 controls, DEL, C1 controls, the bidirectional
// embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069) and the line and paragraph
// separators are written as \xNN or \uNNNN, so that mail text can neither send escape sequences
// nor reorder or break the line it stands in. Every other character (Hebrew, emoji, the plain
// direction marks) stays as it is. A line feed stays only with LineBreaks::Keep.
QString TerminalSafe(const QString& text, LineBreaks breaks = LineBreaks::Escape);

// Escapes &, <, > and " so that the text shows as text in HTML.
QString HtmlEscape(const QString& text);

// Replaces every occurrence of `name`, ignoring letter case, scanning left to right and resuming
// after each inserted value, so that a value is never searched again.
QString ReplaceIgnoringCase(const QString& text, const QString& name, const QString& value);

// Parses a whole decimal integer (optionally signed), or hexadecimal written "0x…" when the text is
// longer than two characters; returns false for anything else or on overflow.
bool ParseInteger(const QString& text, qint64* value);

}  // namespace feedwell
