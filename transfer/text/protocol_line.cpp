#include "text/protocol_line.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Whether a command may start at `at`: only blanks lie between it and the
// start of the text or a control character.
bool commandStartsAt(const QString &text, qsizetype at)
{
    while (at > 0 && isBlank(text.at(at - 1)))
        --at;
    return at == 0 || isControl(text.at(at - 1));
}

// The time stamp without QTime::toString, which parses its format anew for
// every line.
QString timeStamp(const QTime &time)
{
    if (!time.isValid())
        return QStringLiteral("--:--:--.---");
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", time.hour(), time.minute(),
                  time.second(), time.msec());
    return QString::fromLatin1(stamp);
}

// The password of an address's login ("socks5://alice:secret@host") and
// a proxy's login header, however a line came to hold them.
QString withLoginsMasked(QString text)
{
    static const QRegularExpression login(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^\\s:/@]*):[^\\s/@]*@"));
    static const QRegularExpression header(QStringLiteral("((?:Proxy-)?Authorization:)[^\\r\\n]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    text.replace(login, QStringLiteral("\\1:****@"));
    return text.replace(header, QStringLiteral("\\1 ****"));
}

} // namespace

QLatin1String protocolMark(ProtocolEvent::Kind kind)
{
    switch (kind) {
    case ProtocolEvent::Kind::Sent:
        return QLatin1String(">");
    case ProtocolEvent::Kind::Received:
        return QLatin1String("<");
    case ProtocolEvent::Kind::Detail:
        return QLatin1String("-");
    case ProtocolEvent::Kind::Info:
        break;
    }
    return QLatin1String("*");
}

QString withPasswordMasked(QString text)
{
    const QLatin1String command("PASS");
    const QLatin1String masked("PASS ****");
    for (qsizetype at = text.indexOf(command, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(command, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + command.size();
        if (!commandStartsAt(text, at) ||
            (after < text.size() && !isBlank(text.at(after)) && !isControl(text.at(after))))
            continue;
        // The argument runs to the end of its line.
        qsizetype end = after;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') &&
               text.at(end) != QLatin1Char('\n'))
            ++end;
        text.replace(at, end - at, masked);
    }
    return withLoginsMasked(text);
}

QString protocolLine(const ProtocolEvent &event)
{
    // Masked before folding, so that a command after a line break is still
    // seen as one; then one event, one line.
    QString text = withPasswordMasked(event.text);
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return timeStamp(event.time) + QLatin1Char(' ') + protocolMark(event.kind) + QLatin1Char(' ') +
           text;
}

QString protocolLineMasked(const QString &line)
{
    // An optional time stamp and mark as protocolLine() writes them.
    static const QRegularExpression prefix(
        QStringLiteral("^(?:(?:\\d\\d:\\d\\d:\\d\\d(?:\\.\\d+)?|--:--:--\\.---) )?(?:[<>*-] )?"));
    const qsizetype length = prefix.match(line).capturedLength();
    return line.left(length) + withPasswordMasked(line.mid(length));
}
