#pragma once
// TSettingsDialog: "Настройки..." of the window. The portal address, the page layout, the CA file,
// the TLS client certificate pair and its pass phrase go into settings.ini of the program folder
// (every other key of the file stays); the interval goes back to the window's box.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

namespace foltrin {

struct TSettingsFileValues;

// Copies a certificate and its key into the program folder as 01cert.pem and 01key.pem. Both
// are read before either is written, so a pair is never half replaced by an unreadable file;
// choosing the folder's own files again is harmless. Empty when done, else why not.
QString CopyCertificatePair(const QString &certFile, const QString &keyFile,
                            const QString &programFolder);

class TSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // A file dialog: its title and name filter in, the chosen path out (empty: cancelled).
    using ChooseFileFunction = std::function<QString(const QString &title, const QString &filter)>;

    TSettingsDialog(const QString &programFolder, int intervalSeconds,
                    ChooseFileFunction chooseFile, QWidget *parent);

    int IntervalSeconds() const { return IntervalSpin->value(); }
    // Why the dialog came up by itself (first start, a start without a portal address); shown
    // above the fields.
    void SetReason(const QString &text);

    QLabel *ReasonLabel, *EnvironmentLabel, *CertificateStatus, *ErrorLabel;
    QLineEdit *OriginEdit, *LayoutEdit, *CaFileEdit, *PassPhraseEdit;
    QPushButton *LayoutFileButton, *CaFileButton, *CertificateButton;
    QSpinBox *IntervalSpin;
    QDialogButtonBox *Buttons;

  public Q_SLOTS:
    // Checks the fields and writes settings.ini; on a wrong field the dialog stays open and says
    // what is wrong in ErrorLabel.
    void accept() override;
    // Asks for the certificate, then its key, copies both and checks them at once.
    void ChooseCertificatePair();

  private:
    // The constructor's steps: the fields with their file buttons, the notes, the layout.
    void CreatePortalFields(const TSettingsFileValues &values);
    void CreateCertificateFields(const TSettingsFileValues &values);
    void CreateNotesAndButtons();
    void LayOut();

    // Which pair a run would take and whether its key opens with the pass phrase given here.
    void CheckCertificates(const QString &before = QString());
    QString PassPhrase() const;
    QString Validate() const;
    void ShowError(const QString &text, QWidget *field);

    QString m_folder;
    ChooseFileFunction m_chooseFile;
};

} // namespace foltrin
