#pragma once
// A failure inside a run: the run catches it and reports its message in the log.

#include <QString>
#include <exception>

namespace foltrin {

class RunError : public std::exception {
  public:
    explicit RunError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

  private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace foltrin
