#include "scraper/net/clientcert.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace foltrin {

namespace {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

int GivePassPhrase(char *buffer, int size, int, void *userdata) {
    const QByteArray &phrase = *static_cast<const QByteArray *>(userdata);
    if (phrase.size() > size)
        return -1;
    std::memcpy(buffer, phrase.constData(), size_t(phrase.size()));
    return int(phrase.size());
}

Bio Open(const QString &file) {
    return Bio(BIO_new_file(QFile::encodeName(file).constData(), "rb"));
}

} // namespace

QString CheckClientCertificate(const QString &certFile, const QString &keyFile,
                               const QString &passPhrase, const QStringList &searched) {
    const QString message =
        searched.size() > 1
            ? QStringLiteral("Не удалось загрузить клиентский сертификат %1 и ключ %2 ни из одной "
                             "из папок %3: ")
                  .arg(QFileInfo(certFile).fileName(), QFileInfo(keyFile).fileName(),
                       searched.join(QStringLiteral(", ")))
            : QStringLiteral("Не удалось загрузить клиентский сертификат %1 и ключ %2 из папки "
                             "%3: ")
                  .arg(QFileInfo(certFile).fileName(), QFileInfo(keyFile).fileName(),
                       QFileInfo(certFile).absolutePath());
    const QString reason = [&]() -> QString {
        const Bio certBio = Open(certFile);
        if (!certBio)
            return QStringLiteral("нет файла %1 или он не читается").arg(certFile);
        const Certificate cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
        if (!cert)
            return QStringLiteral("в файле %1 нет сертификата PEM").arg(certFile);
        const Bio keyBio = Open(keyFile);
        if (!keyBio)
            return QStringLiteral("нет файла %1 или он не читается").arg(keyFile);
        QByteArray phrase = passPhrase.toUtf8();
        const Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, GivePassPhrase, &phrase));
        if (!key)
            return QStringLiteral("ключ %1 не открывается: неверная фраза-пароль или это не ключ "
                                  "PEM")
                .arg(keyFile);
        if (X509_check_private_key(cert.get(), key.get()) != 1)
            return QStringLiteral("ключ %1 не подходит к сертификату %2").arg(keyFile, certFile);
        return QString();
    }();
    // What failed stays in OpenSSL's queue for the thread; the next handshake must not read it.
    ERR_clear_error();
    return reason.isEmpty() ? QString() : message + reason;
}

} // namespace foltrin
