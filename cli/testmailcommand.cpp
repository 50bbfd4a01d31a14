// foltrin-cli --test-mail: a short message through the program folder's [mail] settings.

#include "cli/command.h"
#include "scraper/net/mailer.h"
#include "scraper/run/rundigest.h"

#include <QTextStream>

namespace foltrin {

// Each step can end the command early: a foreign argument stops it before the folder is opened,
// and a nonzero program.Failure becomes the exit code before the settings are used.
int TTestMailCommand::Run(const QCommandLineParser &parsed) {
    if (const QString foreign =
            ForeignTo(parsed, {QStringLiteral("test-mail"), QStringLiteral("home")});
        !foreign.isEmpty())
        return BadArguments(QStringLiteral("unknown argument with --test-mail: ") + foreign);
    const TProgram program = OpenProgramFolder(parsed);
    if (program.Failure)
        return program.Failure;
    const TMailSettings &mail = program.Settings.Mail;
    // An empty string means the message was sent; any other text is the reason, appended to the
    // failure message.
    if (const QString error = SendTestMail(mail); !error.isEmpty())
        return Failed(QStringLiteral("тестовое письмо не отправлено: ") + error);
    QTextStream(stdout) << QStringLiteral("Тестовое письмо отправлено: %1, сервер %2")
                               .arg(mail.To.join(QStringLiteral(", ")), ShownMailUrl(mail.Url))
                        << Qt::endl;
    return 0;
}

} // namespace foltrin
