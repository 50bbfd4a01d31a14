#pragma once
// Benchmark helper: the portal stand-in with the test certificates, a data set of many notices
// found by one phrase, and foltrin-cli pointed at it.

#include "tests/support/portalstub.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace foltrin::bench {

// The phrase every notice of ListNotices is found by.
inline QString BenchPhrase() {
    return QStringLiteral("Бумага");
}

// Makes the test certificates and enters their folder, where the fetcher and curl look for the
// client certificate.
inline void EnterCertsDir() {
    if (QProcess::execute(QStringLiteral(MAKE_CERTS), {test::CertsDir()}) != 0)
        qFatal("make-certs failed");
    QDir::setCurrent(test::CertsDir());
}

// The bytes of a file under tests/fixtures.
inline QByteArray ReadFixture(const QString &name) {
    QFile fixture(QStringLiteral(FIXTURES_DIR "/") + name);
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return fixture.readAll();
}

// `notices` notices of one kind ("ea44"), every one served with the same page under pageFile and
// listed for BenchPhrase() at 1 000,00; their targets in order.
inline QStringList ListNotices(test::TPortalStub &stub, int notices, const QString &kind,
                               const QString &pageFile, const QByteArray &page) {
    QStringList targets;
    QByteArray search, index;
    for (int i = 0; i < notices; ++i) {
        const QString target =
            QStringLiteral("/epz/order/notice/%1/view/common-info.html?regNumber=%2")
                .arg(kind)
                .arg(i);
        targets << target;
        search +=
            (BenchPhrase() + u'\t' + target + QStringLiteral("\t1 000,00 &#8381;\n")).toUtf8();
        index += (target + u'\t' + pageFile + u'\n').toUtf8();
    }
    stub.Write(pageFile, page);
    stub.Write(QStringLiteral("search.tsv"), search);
    stub.Write(QStringLiteral("notices.tsv"), index);
    return targets;
}

// Points the foltrin-cli this process starts at the stand-in, trusting the test CA, under the
// locale the program is used in.
inline void PointCliAt(const test::TPortalStub &stub) {
    qputenv("FOLTRIN_PORTAL_ORIGIN", stub.Origin().toUtf8());
    qputenv("FOLTRIN_CA_FILE", (test::CertsDir() + QStringLiteral("/ca.pem")).toUtf8());
    qputenv("LANG", "ru_RU.UTF-8");
    qputenv("LC_ALL", "ru_RU.UTF-8");
}

// A program folder's keys.txt with BenchPhrase() as its one line.
inline void WriteKeys(const QString &home) {
    test::WriteFile(home + QStringLiteral("/keys.txt"), BenchPhrase().toUtf8());
}

// The rows of a result file, the header not counted; -1 when it cannot be read.
inline qsizetype RowsIn(const QString &csv) {
    QFile f(csv);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count("\r\n") - 1 : -1;
}

} // namespace foltrin::bench
