#include "scraper/scraper.h"

#include "scraper/harvest.h"
#include "scraper/notices/dispatch.h"
#include "scraper/phrase.h"
#include "scraper/platform.h"
#include "scraper/resultfile.h"
#include "scraper/runerror.h"
#include "scraper/textutil.h"

#include <QFile>
#include <QMetaObject>
#include <QSemaphore>
#include <QStringEncoder>

namespace foltrin {

TScraper::TScraper(IWindowServices &window, TRunConfig config)
    : m_window(window), m_config(std::move(config)) {
    if (!m_config.Tick)
        m_config.Tick = TickCount;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TScraper::Hold() {
    QMutexLocker lock(&m_holdMutex);
    m_held = true;
}

void TScraper::Release() {
    QMutexLocker lock(&m_holdMutex);
    m_held = false;
    m_released.wakeAll();
}

bool TScraper::IsHeld() const {
    QMutexLocker lock(&m_holdMutex);
    return m_held;
}

void TScraper::RequestStop() {
    requestInterruption();
}

bool TScraper::StopRequested() {
    return isInterruptionRequested();
}

void TScraper::HoldPoint() {
    QMutexLocker lock(&m_holdMutex);
    while (m_held)
        m_released.wait(&m_holdMutex);
}

void TScraper::Detach() {
    m_detached = true;
}

void TScraper::HandOff(const std::function<void()> &fn) {
    // A held run hands nothing to the UI thread.
    HoldPoint();
    if (m_detached)
        throw RunError(QStringLiteral("Окно программы закрыто"));
    // A queued call and a semaphore rather than a blocking connection: a window that is being
    // destroyed waits for this thread, and this thread must then be able to give up waiting for
    // it. A call still queued when the window goes is dropped with it, unrun.
    auto done = std::make_shared<QSemaphore>(0);
    auto error = std::make_shared<std::exception_ptr>();
    QMetaObject::invokeMethod(
        &m_window,
        [fn, done, error] {
            try {
                fn();
            } catch (...) {
                *error = std::current_exception();
            }
            done->release();
        },
        Qt::QueuedConnection);
    while (!done->tryAcquire(1, 50)) {
        if (m_detached)
            throw RunError(QStringLiteral("Окно программы закрыто"));
    }
    if (*error)
        std::rethrow_exception(*error);
}

void TScraper::AddLog(const QString &text) {
    HandOff([&] { m_window.AppendLog(TimeStamp() + QStringLiteral(": ") + text); });
}

void TScraper::ReportResult(const QString &result) {
    m_result = result;
    HandOff([&] {
        if (m_result.contains(QStringLiteral("ERROR")))
            m_window.AppendLog(TimeStamp() + QStringLiteral(": Ошибка: ") + m_result);
        else
            m_window.AppendLog(TimeStamp() + QStringLiteral(": Сбор данных завершен"));
    });
}

TScraper::Progress TScraper::ProgressDisplay(int maximum, int position) {
    const int max = qMax(0, maximum);
    const int pos = qBound(0, position, max);
    return {max, pos, QStringLiteral("%1 из %2, осталось %3").arg(pos).arg(max).arg(max - pos)};
}

void TScraper::UpdateProgress() {
    HandOff([&] {
        const Progress p = ProgressDisplay(m_progressBarMax, m_progressBarPosition);
        m_window.SetProgress(p.Maximum, p.Position, p.Hint);
        m_window.ProcessPendingEvents();
    });
}

void TScraper::SetRunningState() {
    if (m_cursorHourGlass) {
        HandOff([&] {
            m_window.ClearLog();
            m_window.AppendLog(TimeStamp() + QStringLiteral(": Начинаем работу."));
            m_window.SetLocked(true);
        });
        return;
    }
    HandOff([&] {
        const QString name = QStringLiteral("log-%1.txt").arg(qint32(m_config.Tick()));
        m_window.AppendLog(TimeStamp() + QStringLiteral(": Работа завершена, лог записан в ") +
                           name);
        QString failure;
        QFile file(m_config.ProgramFolder + name);
        QStringEncoder ansi(QStringConverter::System);
        const QByteArray bytes = ansi(m_window.LogText().replace(u'\n', QStringLiteral("\r\n")) +
                                      QStringLiteral("\r\n"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            failure = QStringLiteral("Не удалось записать лог ") + file.fileName() +
                      QStringLiteral(": ") + file.errorString();
        file.close();
        // Nothing else unlocks the inputs, so they are unlocked whatever became of the file.
        m_window.SetLocked(false);
        if (!failure.isEmpty())
            throw RunError(failure);
    });
}

int TScraper::IntervalSeconds() {
    int seconds = 0;
    HandOff([&] { seconds = m_window.IntervalSeconds(); });
    return seconds;
}

PhraseFilters TScraper::ReadFilters() {
    PhraseFilters f;
    HandOff([&] {
        const auto picked = [](const QDate &d) { return d == NullPickerDate() ? QDate() : d; };
        f.IncludeFinished = m_window.IncludeFinished();
        f.PublishedFrom = picked(m_window.DatePublished());
        f.PublishedTo = picked(m_window.DatePublished2());
        f.UpdatedFrom = picked(m_window.DateUpdated());
    });
    return f;
}

void TScraper::run() {
    m_cursorHourGlass = true;
    try {
        SetRunningState();
    } catch (const std::exception &) {
        // The window is gone: nothing to show the run to, nothing to do.
        Q_EMIT Ended(true);
        return;
    }

    std::unique_ptr<TPageFetcher> fetcher;
    TResultFile file;
    bool failed = false;
    try {
        // Failures while the run sets itself up are reported like those of the main body, so
        // that the inputs are unlocked again.
        if (m_config.Settings.PortalOrigin.isEmpty())
            throw RunError(QStringLiteral("не задан адрес портала (FOLTRIN_PORTAL_ORIGIN или "
                                          "[portal] origin в settings.ini)"));
        FetcherSettings fs;
        fs.ProxyFile = m_config.ProgramFolder + QStringLiteral("proxy.txt");
        fs.TlsKeyPassPhrase = m_config.Settings.TlsKeyPassPhrase;
        fs.CaFile = m_config.Settings.CaFile;
        fs.StallSeconds = m_config.Settings.StallSeconds;
        fs.Tick = m_config.Tick;
        fetcher = std::make_unique<TPageFetcher>(static_cast<IRunHost &>(*this), fs);
        fetcher->Setup();
        if (!StopRequested())
            MainBody(*fetcher, file);
    } catch (const std::exception &e) {
        failed = true;
        try {
            ReportResult(QStringLiteral("ERROR_") + QString::fromUtf8(e.what()));
            m_progressBarPosition = 0;
            UpdateProgress();
        } catch (const std::exception &) {
        }
    }

    file.CloseResultFile();
    fetcher.reset();
    m_cursorHourGlass = false;
    try {
        SetRunningState();
    } catch (const std::exception &e) {
        try {
            AddLog(QString::fromUtf8(e.what()));
        } catch (const std::exception &) {
        }
    }
    Q_EMIT Ended(failed);
}

void TScraper::MainBody(TPageFetcher &fetcher, TResultFile &file) {
    const QString &origin = m_config.Settings.PortalOrigin;
    AddLog(QStringLiteral("Запускаем сбор данных по списку фраз"));
    int lineCount = 0;
    HandOff([&] { lineCount = m_window.PhraseLineCount(); });
    m_progressBarPosition = 0;
    m_progressBarMax = lineCount;
    UpdateProgress();

    QDate published;
    HandOff([&] { published = m_window.DatePublished(); });
    const QString name =
        ResultFileName(m_config.StartedFromCommandLine, published, m_config.Tick());
    file.OpenResultFile(m_config.ProgramFolder, name);
    AddLog(QStringLiteral("Данные будут записываться в файл ") + m_config.ProgramFolder + name);

    TNoticeUrls noticeUrls;
    TPriceList prices;
    HandOff([&] { lineCount = m_window.PhraseLineCount(); });
    for (int i = 0; i < lineCount; ++i) {
        QString line;
        HandOff([&] { line = m_window.PhraseLine(i); });
        ++m_progressBarPosition;
        UpdateProgress();
        if (Trim(line).isEmpty())
            continue;
        const ParsedPhrase phrase = ParsePhrase(line);
        for (const QString &logLine : phrase.LogLines)
            AddLog(logLine);
        const QString &searchText = phrase.SearchText;
        noticeUrls.Clear();
        if (HarvestPhrase(searchText, origin, *this, fetcher, noticeUrls, prices) ==
            HarvestOutcome::Stopped)
            return; // straight to the clean-up
        if (noticeUrls.Count() > 0)
            AddLog(QStringLiteral("Начинаем обходить список заявок"));
        m_progressBarPosition = 0;
        m_progressBarMax = int(noticeUrls.Count());
        UpdateProgress();

        const NoticeContext context{origin,
                                    [&prices](const QString &url) { return prices.PriceOf(url); },
                                    [&file](const NoticeRecord &r) { file.WriteNoticeRow(r); }};
        for (const QString &entry : noticeUrls.Urls()) {
            const QString url = entry.contains(QStringLiteral("https://")) ? entry : origin + entry;
            ++m_progressBarPosition;
            UpdateProgress();
            const FetchOutcome fetched =
                fetcher.FetchPage(url, PageCategory::NoticePage, searchText);
            if (fetched == FetchOutcome::Stopped)
                return;
            if (fetched == FetchOutcome::Failed)
                continue;
            HoldPoint(); // a paused run writes no row
            try {
                const NoticeOutcome outcome = ProcessNoticePage(
                    url, fetcher.PageText(), phrase.PlusWords, phrase.MinusWords, context);
                if (outcome.Outcome == NoticeOutcome::TitleRejected)
                    AddLog(QStringLiteral("Название не прошло проверку по минус фразам: ") +
                           outcome.FilterTitle);
                else if (outcome.Outcome == NoticeOutcome::NoHandler)
                    AddLog(QStringLiteral("Нет обработчика для данного типа страниц!"));
            } catch (const std::exception &e) {
                ReportResult(QStringLiteral("ERROR ") + searchText + QStringLiteral(": ") +
                             QString::fromUtf8(e.what()));
            }
        }
        AddLog(QStringLiteral("Обход заявок по фразе ") + searchText +
               QStringLiteral(" завершён."));
    }

    ReportResult(QStringLiteral("ok"));
    file.CloseResultFile();
    ShowResultFile(
        noticeUrls.Urls(), m_config.StartedFromCommandLine, m_config.ProgramFolder + name,
        [this](const QString &line) { AddLog(line); },
        [this](const QString &path) { HandOff([&] { m_window.OpenFile(path); }); });
    m_progressBarPosition = 0;
    UpdateProgress();
}

} // namespace foltrin
