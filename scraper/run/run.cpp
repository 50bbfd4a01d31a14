#include "scraper/run/run.h"

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/common/textutil.h"
#include "scraper/net/clientcert.h"
#include "scraper/net/netcheck.h"
#include "scraper/notices/noticereader.h"
#include "scraper/output/resultfile.h"
#include "scraper/output/seenfilter.h"
#include "scraper/output/workbook.h"
#include "scraper/run/folderlock.h"
#include "scraper/search/harvest.h"
#include "scraper/search/phrase.h"
#include "scraper/search/phraselimits.h"

#include <QFile>

namespace foltrin {

ProgressStep ProgressDisplay(int maximum, int position) {
    const int max = qMax(0, maximum);
    const int pos = qBound(0, position, max);
    return {max, pos, QStringLiteral("%1 из %2, осталось %3").arg(pos).arg(max).arg(max - pos)};
}

TRun::TRun(RunInputs inputs, IRunEvents &events, TRunGate &gate)
    : m_inputs(std::move(inputs)), m_events(events), m_gate(gate) {
    if (!m_inputs.Tick)
        m_inputs.Tick = TickCount;
    m_gate.SetIntervalSeconds(m_inputs.IntervalSeconds);
}

void TRun::Log(const QString &line) {
    QMutexLocker lock(&m_logMutex);
    if (m_logFile.IsOpen()) {
        try {
            m_logFile.Append(line);
        } catch (const RunError &e) {
            // Shown once; the run goes on and ends as failed, since its log is incomplete.
            try {
                m_logFile.Close();
            } catch (const RunError &) {
                // the first failure is the one to show
            }
            m_logFailure = e.Message();
            m_events.LogLine(line);
            m_events.LogLine(TimeStamp() + QStringLiteral(": ") + m_logFailure);
            return;
        }
    }
    m_events.LogLine(line);
}

void TRun::AddLog(const QString &text) {
    Log(TimeStamp() + QStringLiteral(": ") + text);
}

void TRun::Note(const QString &text) {
    AddLog(text);
}

void TRun::ReportResult(const QString &result) {
    if (IsErrorText(result))
        AddLog(QStringLiteral("Ошибка: ") + result);
    else
        AddLog(QStringLiteral("Сбор данных завершен"));
}

void TRun::WaitForInterval(quint32 sinceTick) {
    m_gate.WaitForInterval(sinceTick, m_inputs.Tick);
}

void TRun::UpdateProgress() {
    const ProgressStep p = ProgressDisplay(m_progressMax, m_progressPosition);
    m_events.Progress(p.Maximum, p.Position, p.Hint);
}

RunOutcome TRun::Execute() {
    // One run per program folder, from before the first line to after the last: two runs at
    // once wrote one result file and lost each other's rows. A run that finds the folder busy
    // touches nothing there.
    auto folderLock = std::make_unique<TFolderLock>(m_inputs.ProgramFolder);
    const TFolderLock::Result locked = folderLock->TryLock();
    if (locked == TFolderLock::Result::Busy) {
        const RunOutcome busy{RunOutcome::Busy, folderLock->Message(), {}};
        m_events.Ended(busy);
        return busy;
    }

    const QString logName = QStringLiteral("log-%1.txt").arg(qint32(m_inputs.Tick()));
    m_events.RunningState(true);
    QString openFailure;
    {
        // From here on the front end may add a pause or stop line from its own thread.
        QMutexLocker lock(&m_logMutex);
        try {
            m_logFile.Open(m_inputs.ProgramFolder + logName);
        } catch (const RunError &e) {
            m_logFailure = openFailure = e.Message();
        }
    }
    AddLog(QStringLiteral("Начинаем работу."));
    if (!openFailure.isEmpty())
        m_events.LogLine(TimeStamp() + QStringLiteral(": ") + openFailure);

    RunOutcome outcome;
    std::unique_ptr<TPageFetcher> fetcher;
    // The seen filter outlives the result file: the file tells it when its rows are on disk.
    std::optional<TSeenFilter> seen;
    TResultFile file;
    TWorkbook workbook;
    bool started = false; // past the start checks: the run ends with its "Итог:" line
    try {
        // Failures while the run sets itself up are reported like those of the main body.
        if (locked != TFolderLock::Result::Locked)
            throw RunError(folderLock->Message());
        // Whatever is wrong with the settings or the installation is said here, once, before
        // any request: otherwise every request would fail alike and look like a silent portal.
        if (m_inputs.Settings.PortalOrigin.isEmpty())
            throw RunError(QStringLiteral("не задан адрес портала (FOLTRIN_PORTAL_ORIGIN или "
                                          "[portal] origin в settings.ini)"));
        if (const QString error = CheckPortalOrigin(m_inputs.Settings.PortalOrigin);
            !error.isEmpty())
            throw RunError(error);
        // The page layout first: with markers it cannot read, the run asks the portal nothing.
        const TLayoutLoad layout = LoadLayout(m_inputs.Settings.Layout);
        if (!layout.Layout)
            throw RunError(layout.Error);
        AddLog(QStringLiteral("Разметка страниц: ") + layout.Layout->Name);
        FetcherSettings fs;
        fs.ProxyFile = m_inputs.ProgramFolder + QStringLiteral("proxy.txt");
        fs.TlsKeyPassPhrase = m_inputs.Settings.TlsKeyPassPhrase;
        fs.CaFile = m_inputs.Settings.CaFile;
        fs.StallSeconds = m_inputs.Settings.StallSeconds;
        fs.RequestSeconds = m_inputs.Settings.RequestSeconds;
        fs.PortalOrigin = m_inputs.Settings.PortalOrigin;
        fs.Tick = m_inputs.Tick;
        const TCertificateFiles &certificates = m_inputs.Certificates;
        if (certificates.Found()) {
            fs.CertFile = certificates.CertFile;
            fs.KeyFile = certificates.KeyFile;
        }
        if (const QString error = CheckClientCertificate(
                fs.CertFile, fs.KeyFile, fs.TlsKeyPassPhrase,
                certificates.Found() ? QStringList() : certificates.Searched);
            !error.isEmpty())
            throw RunError(error);
        fetcher = std::make_unique<TPageFetcher>(static_cast<IRunHost &>(*this), fs);
        fetcher->Setup();
        started = true;
        if (StopRequested() || !MainBody(*fetcher, file, *layout.Layout, workbook, seen))
            outcome = {RunOutcome::Stopped, QString(), {}};
    } catch (const std::exception &e) {
        const QString text = RunErrorText(QString::fromUtf8(e.what()));
        outcome = {RunOutcome::Failed, text, {}};
        ReportResult(text);
        m_progressPosition = 0;
        UpdateProgress();
    }

    // A failure of the end steps is the run's failure; a run that failed already has its one
    // "ERROR_" line and only says what else was lost.
    const auto endStepFailed = [&](const QString &message) {
        if (outcome.Result != RunOutcome::Failed) {
            outcome = {RunOutcome::Failed, RunErrorText(message), {}};
            ReportResult(outcome.Text);
        } else {
            AddLog(message);
        }
    };
    try {
        // A stopped or failed run's rows are made durable too, and then remembered.
        file.CloseResultFile();
    } catch (const RunError &e) {
        endStepFailed(e.Message());
    }
    try {
        // A stopped or failed run still gets its workbook, with the rows written so far.
        workbook.Close();
    } catch (const RunError &e) {
        endStepFailed(e.Message());
    }
    if (seen)
        m_tally.NotRecorded = seen->NotRecorded();
    seen.reset();
    if (fetcher) {
        m_tally.Requests = fetcher->Requests();
        m_tally.Answered = fetcher->Answered();
    }
    fetcher.reset();
    RemoveFilesWithoutRows(outcome.Result == RunOutcome::Failed ||
                           (m_tally.Requests > 0 && m_tally.Answered == 0));
    if (started)
        AddLog(m_tally.SummaryLine());
    AddLog(QStringLiteral("Работа завершена, лог записан в ") + logName);
    QString logFailure;
    {
        QMutexLocker lock(&m_logMutex);
        try {
            m_logFile.Close();
        } catch (const RunError &e) {
            if (m_logFailure.isEmpty()) {
                m_logFailure = e.Message();
                m_events.LogLine(TimeStamp() + QStringLiteral(": ") + m_logFailure);
            }
        }
        logFailure = m_logFailure;
    }
    m_events.RunningState(false);
    if (!logFailure.isEmpty() && outcome.Result == RunOutcome::Done)
        outcome = {RunOutcome::Failed, logFailure, {}};
    outcome.Tally = m_tally;
    // Released before the front end hears of the end, so that it can start the next run at once.
    folderLock.reset();
    m_events.Ended(outcome);
    return outcome;
}

bool TRun::LeavesNoFile(bool failed) const {
    return m_tally.RowsWritten == 0 && !m_madeFiles.isEmpty() && (m_inputs.OnlyNew || failed);
}

void TRun::RemoveFilesWithoutRows(bool failed) {
    // A nightly only-new run that found nothing new leaves no empty file to open in the
    // morning, and a run that failed before its first row leaves no file that looks like a
    // result. Every other run keeps its file, header-only or not: "nothing was published" is an
    // answer too.
    if (!LeavesNoFile(failed))
        return;
    for (const QString &path : std::as_const(m_madeFiles))
        QFile::remove(path);
    AddLog(QStringLiteral("Строк не записано, файл с данными не сохраняем: ") + m_madeFiles[0]);
}

void TRun::WriteRow(const NoticeRecord &row, bool recognised, const QString &url,
                    const QString &searchText, TResultFile &file, TWorkbook &workbook,
                    TSeenFilter &seen) {
    file.WriteNoticeRow(row);
    ++m_tally.RowsWritten;
    seen.Written(url, row[NoticeColumn::Number], row[NoticeColumn::Title], recognised);
    if (!workbook.IsOpen())
        return;
    try {
        workbook.AddRow(row, searchText);
    } catch (const RunError &e) {
        // The result file goes on, and the run ends as failed.
        m_workbookFailure = e.Message();
        AddLog(m_workbookFailure);
        workbook.Discard();
    }
}

bool TRun::MainBody(TPageFetcher &fetcher, TResultFile &file, const TLayout &layout,
                    TWorkbook &workbook, std::optional<TSeenFilter> &seen) {
    const QString &origin = m_inputs.Settings.PortalOrigin;
    const QStringList &lines = m_inputs.PhraseLines;
    AddLog(QStringLiteral("Запускаем сбор данных по списку фраз"));
    m_progressPosition = 0;
    m_progressMax = int(lines.size());
    UpdateProgress();

    // Opened first: a run that was asked for new notices only cannot go on without it.
    seen.emplace(m_inputs.ProgramFolder + QStringLiteral("seen.sqlite"), m_inputs.OnlyNew,
                 [this](const QString &line) { AddLog(line); });
    const QDate published =
        m_inputs.DatePublished.isValid() ? m_inputs.DatePublished : NullPickerDate();
    const QString wanted =
        ResultFileName(m_inputs.StartedFromCommandLine, published, m_inputs.Tick());
    // A rerun for the same day never replaces an earlier result: the portal may be down this
    // time, or an only-new rerun may find less.
    const QString name = FreeResultFileName(m_inputs.ProgramFolder, wanted);
    if (name != wanted)
        AddLog(QStringLiteral("Файл ") + m_inputs.ProgramFolder + wanted +
               QStringLiteral(" уже содержит данные, он остаётся как есть"));
    file.OpenResultFile(m_inputs.ProgramFolder, name);
    m_madeFiles << file.Path();
    file.SetDurableHandler([&seen] { seen->Durable(); });
    AddLog(QStringLiteral("Данные будут записываться в файл ") + m_inputs.ProgramFolder + name);
    if (m_inputs.Settings.Xlsx) {
        workbook.Open(WorkbookPathFor(m_inputs.ProgramFolder + name));
        m_madeFiles << workbook.Path();
    }

    const PhraseFilters filters{m_inputs.IncludeFinished, m_inputs.DatePublished,
                                m_inputs.DatePublished2, m_inputs.DateUpdated};
    TNoticeUrls noticeUrls;
    TPriceList prices;
    const TNoticeReader reader(layout, origin);
    QString page; // one buffer for every notice page of the run
    for (const QString &line : lines) {
        ++m_progressPosition;
        UpdateProgress();
        if (Trim(line).isEmpty())
            continue;
        // A phrase goes into every URL and several log lines: one of megabytes is not searched.
        if (const QString skipped = PhraseLengthCheck(line); !skipped.isEmpty()) {
            AddLog(skipped);
            continue;
        }
        const ParsedPhrase phrase = ParsePhrase(line);
        for (const QString &logLine : phrase.LogLines)
            AddLog(logLine);
        const QString &searchText = phrase.SearchText;
        noticeUrls.Clear();
        qint64 outOfReach = 0;
        const HarvestOutcome harvested = HarvestPhrase(searchText, origin, filters, *this, fetcher,
                                                       noticeUrls, prices, layout, &outOfReach);
        m_tally.OutOfReach += outOfReach;
        if (harvested == HarvestOutcome::Stopped)
            return false; // straight to the clean-up
        // The notices found before the page that was given up are still fetched.
        if (harvested == HarvestOutcome::GivenUp)
            ++m_tally.PagesGivenUp;
        if (noticeUrls.Count() > 0)
            AddLog(QStringLiteral("Начинаем обходить список заявок"));
        m_progressPosition = 0;
        m_progressMax = int(noticeUrls.Count());
        UpdateProgress();

        for (const QString &url : noticeUrls.Urls()) {
            ++m_progressPosition;
            UpdateProgress();
            // The client certificate goes to the portal and nowhere else, whatever a page links.
            if (!IsSameSite(url, origin)) {
                AddLog(QStringLiteral("Пропускаем ссылку на другой сайт: ") + url);
                continue;
            }
            file.SyncIfDue(); // rows written so far are made durable before the run waits
            if (seen->Skip(url))
                continue;
            const FetchOutcome fetched =
                fetcher.FetchPage(url, PageCategory::NoticePage, searchText, page);
            if (fetched == FetchOutcome::Stopped)
                return false;
            if (fetched == FetchOutcome::Failed) {
                ++m_tally.PagesGivenUp;
                continue;
            }
            ++m_tally.NoticesLoaded;
            m_gate.HoldPoint(); // a paused run writes no row
            try {
                // The filter is asked before the kind is looked at: a page of no kind reaches
                // it with an empty title.
                const TNoticeKind *kind = reader.KindOf(url, page);
                if (kind && kind->Unlisted && !m_unlistedKinds.contains(kind->Name)) {
                    m_unlistedKinds.insert(kind->Name);
                    AddLog(QStringLiteral("Вид страницы ") + kind->Name +
                           QStringLiteral(" не описан в разметке, читаем как карточку"));
                }
                const QString title = reader.FilterTitle(kind, page);
                if (!PassesPhraseFilter(title, phrase.MinusWords)) {
                    ++m_tally.Filtered;
                    AddLog(QStringLiteral("Название не прошло проверку по минус фразам: ") + title);
                } else if (!kind) {
                    ++m_tally.NoHandler;
                    AddLog(QStringLiteral("Нет обработчика для данного типа страниц!"));
                } else {
                    const NoticeRecord row = reader.Read(*kind, url, page, prices);
                    // The row is written all the same: its link lets the user open the notice.
                    // It is not remembered, so that a run with a mended layout collects it.
                    const bool recognised = NoticeRecognised(row);
                    if (!recognised) {
                        ++m_tally.Unrecognised;
                        AddLog(QStringLiteral("Страница заявки не распознана (разметка ") +
                               layout.Name + QStringLiteral("): ") + url);
                    }
                    WriteRow(row, recognised, url, searchText, file, workbook, *seen);
                }
            } catch (const ResultFileError &) {
                throw; // a full disk: the run ends here, with no request after it
            } catch (const SeenStoreError &) {
                throw; // only new notices were asked for, and the store cannot tell them
            } catch (const std::exception &e) {
                ReportResult(RequestErrorText(searchText, QString::fromUtf8(e.what())));
            }
        }
        AddLog(QStringLiteral("Обход заявок по фразе ") + searchText +
               QStringLiteral(" завершён."));
    }

    file.CloseResultFile(); // a file that could not be made durable is no success
    // Written before the run reports success: a workbook that cannot be written fails the run.
    const bool withWorkbook = workbook.IsOpen();
    workbook.Close();
    if (!m_workbookFailure.isEmpty())
        throw RunError(m_workbookFailure);
    ReportResult(QStringLiteral("ok"));
    const QString path = withWorkbook ? workbook.Path() : m_inputs.ProgramFolder + name;
    // A run whose empty file goes at the end has nothing to open.
    if (!LeavesNoFile(false))
        ShowResultFile(
            noticeUrls.Urls(), m_inputs.StartedFromCommandLine, path,
            [this](const QString &line) { AddLog(line); },
            [this](const QString &p) { m_events.OpenFile(p); });
    m_progressPosition = 0;
    UpdateProgress();
    return true;
}

} // namespace foltrin
