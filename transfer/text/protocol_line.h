#pragma once

#include "text/transfer_values.h"

#include <QString>

// The protocol lines as every output shows them: the log window, the site
// check window, the saved report and the terminal.

// The mark for an event's direction: ">" sent, "<" received, "-" libcurl's
// own remarks, "*" anything else.
QLatin1String protocolMark(ProtocolEvent::Kind kind);

// `text` with the argument of every PASS command in it replaced by "****",
// however the command arrives: in any letter case, after blanks, or after a
// line break or another control character within the text. "PASS" inside a
// sentence ("then PASS.") is left alone. So is the password of an address's
// login ("socks5://alice:****@host") and a proxy's Authorization header.
QString withPasswordMasked(QString text);

// The line for `event`: its time to the millisecond, its mark and its text
// on one line ("13:05:07.042 > USER op"), line breaks folded into spaces and
// any password masked.
QString protocolLine(const ProtocolEvent &event);

// A line as protocolLine() writes it, or a bare command, with any password
// masked once more: for lines kept as text, before they are written out.
QString protocolLineMasked(const QString &line);
