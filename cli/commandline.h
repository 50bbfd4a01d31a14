#pragma once
// What QCommandLineParser leaves unsaid about arguments it could not take. Both modes of
// foltrin-cli word their own messages for bad arguments, so they read it from here.

#include <QCommandLineParser>
#include <QString>

namespace foltrin {

// An option the parser did not know, as it was typed: a one-letter name came from a single-dash
// argument ("-x"), a longer one from a double-dash one.
inline QString OptionAsTyped(const QString &name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Whether the value option was given as the last argument, without the value it takes. The
// parser counts the option as given, but has no value for it.
inline bool MissesItsValue(const QCommandLineParser &parsed, const QString &name) {
    return parsed.optionNames().count(name) > parsed.values(name).size();
}

} // namespace foltrin
