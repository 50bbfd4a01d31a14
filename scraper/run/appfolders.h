#pragma once
// Where the program keeps its files, and where it finds the TLS client certificate and key.
// Both front ends ask the same questions at start, so they answer them here.

#include <QString>
#include <QStringList>
#include <functional>

namespace foltrin {

struct TProgramFolder {
    QString Path;  // absolute, with its trailing separator; empty when Error is set
    QString Error; // the folder could not be created
};

// The program folder, one rule for both front ends: the folder foltrin-cli's --home names
// (homeOption), else FOLTRIN_HOME when set, else the executable's folder when the program may
// write there (an unpacked archive, a build tree) and it is no system folder (/usr/..., /bin,
// /sbin), else $XDG_DATA_HOME/foltrin, by default ~/.local/share/foltrin, created when missing
// (an installed program in /usr/bin must not write beside itself, not even when root runs it).
// isWritable is the test's stand-in for the file system's answer.
TProgramFolder FindProgramFolder(const QString &executableFolder,
                                 const QString &homeOption = QString(),
                                 const std::function<bool(const QString &)> &isWritable = {});

// The per-user data folder for the program's files, as the XDG base directory rules give it.
QString UserDataFolder();

struct TCertificateFiles {
    static QString CertName() { return QStringLiteral("01cert.pem"); }
    static QString KeyName() { return QStringLiteral("01key.pem"); }

    QString CertFile; // found: absolute paths of the pair; else empty
    QString KeyFile;
    QStringList Searched; // every folder looked in, in order, each with a trailing separator
    bool Found() const { return !CertFile.isEmpty(); }
};

// The certificate and its key are taken as a pair from the first folder that holds both: the
// current folder first, then the program folder. A key is never paired with the certificate of
// another folder, since the two must belong together.
TCertificateFiles FindCertificateFiles(const QString &currentFolder, const QString &programFolder);

} // namespace foltrin
