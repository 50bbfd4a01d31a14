#pragma once
// The log file of a run, "log-<tick>.txt" in the program folder: every line is appended and
// handed to the system as it is logged, so a run that is killed keeps its log so far. One line
// per log line, CR LF after each, in the system's code page.

#include <QFile>
#include <QString>
#include <QStringEncoder>

namespace foltrin {

class TLogFile {
  public:
    // Creates (or empties) the file. Throws RunError with the system's reason.
    void Open(const QString &path);
    // Appends one line. Throws RunError; the lines before it stay.
    void Append(const QString &line);
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }

  private:
    QFile m_file;
    QStringEncoder m_encoder{QStringConverter::System};
};

} // namespace foltrin
