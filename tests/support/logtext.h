#pragma once
// Test helper: log lines without their time stamps, and fixture files.

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace foltrin::test {

// Each line without its leading "dd.MM.yyyy H:mm:ss" stamp (the ": " after it stays).
inline QStringList WithoutStamps(QStringList lines) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d"));
    for (QString &line : lines)
        line.remove(stamp);
    return lines;
}

// The lines of a log text (LF or CR LF, a final line break ending the last line).
inline QStringList LogLines(QString text) {
    text.remove(u'\r');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

inline QByteArray Fixture(const QString &name) {
    QFile f(QStringLiteral(FIXTURES_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

} // namespace foltrin::test
