#include "scraper/run/run.h"

#include "scraper/common/platform.h"
#include "scraper/common/runerror.h"
#include "scraper/common/textutil.h"
#include "scraper/net/clientcert.h"
#include "scraper/net/netcheck.h"
#include "scraper/run/folderlock.h"
#include "scraper/run/harvestlog.h"
#include "scraper/run/prefetch.h"
#include "scraper/run/rundigest.h"
#include "scraper/run/storewords.h"
#include "scraper/search/phraselimits.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <future>
#include <system_error>

namespace foltrin {

namespace {
// How far the run's thread gives way once its pages are fetched on a thread of their own: at 10
// it gets about a tenth of a processor that a thread of normal priority wants at the same time.
constexpr int ReadingNiceness = 10;
} // namespace

ProgressStep ProgressDisplay(int maximum, int position) {
    const int max = qMax(0, maximum);
    const int pos = qBound(0, position, max);
    return {max, pos, QStringLiteral("%1 из %2, осталось %3").arg(pos).arg(max).arg(max - pos)};
}

QString RunProgress::Text() const {
    if (Done)
        return QStringLiteral("готово");
    if (Phrases <= 0 || Phrase <= 0)
        return QString();
    QString text = QStringLiteral("фраза %1 из %2").arg(Phrase).arg(Phrases);
    if (Notices > 0)
        text += QStringLiteral(" · заявка %1 из %2").arg(Notice).arg(Notices);
    return text;
}

int RunProgress::Permille() const {
    if (Done)
        return 1000;
    if (Phrases <= 0 || Phrase <= 0)
        return 0;
    const double inPhrase = Notices > 0 ? qBound(0.0, double(Notice) / Notices, 1.0) : 0.0;
    return qBound(0, int((Phrase - 1 + inPhrase) * 1000 / Phrases), 1000);
}

ResultFileShow ShowResultFile(const QStringList &noticeUrls, bool startedFromCommandLine) {
    if (noticeUrls.isEmpty())
        return {};
    if (startedFromCommandLine)
        return {QStringLiteral("Программа запущена из командной строки, собранный файл не "
                               "открываем"),
                false};
    return {QStringLiteral("Открываем собранный файл"), true};
}

TRun::TRun(RunInputs inputs, IRunEvents &events, TRunGate &gate)
    : m_inputs(std::move(inputs)), m_events(events), m_gate(gate), m_log(events) {
    if (!m_inputs.Tick)
        m_inputs.Tick = TickCount;
    m_gate.SetIntervalSeconds(m_inputs.IntervalSeconds);
}

TRun::~TRun() = default;

void TRun::WaitForInterval(quint32 sinceTick, quint32 atLeastMs,
                           const std::atomic<bool> *cancelled) {
    m_gate.WaitForInterval(sinceTick, m_inputs.Tick, cancelled, atLeastMs);
}

void TRun::SetProgress(int position, int maximum) {
    m_progressPosition = position;
    m_progressMax = maximum;
    UpdateProgress();
}

void TRun::UpdateProgress() {
    const ProgressStep p = ProgressDisplay(m_progressMax, m_progressPosition);
    m_events.Progress(p.Maximum, p.Position, p.Hint);
    m_events.WholeProgress(m_whole);
}

void TRun::Say(const QStringList &lines) {
    for (const QString &line : lines)
        Line(line);
}

RunOutcome TRun::Execute() {
    // One run per program folder, from before the first line until the run's files are closed
    // and its mail is ready to go: two runs at once wrote one result file and lost each other's
    // rows. The mail itself and the last lines, which go to the run's own log file, come after
    // TellNewNotices has let the folder go: a mail server that takes its time does not keep the
    // next run out. A run that finds the folder busy touches nothing there.
    m_folderLock = std::make_unique<TFolderLock>(m_inputs.ProgramFolder);
    const TFolderLock::Result locked = m_folderLock->TryLock();
    if (locked == TFolderLock::Result::Busy) {
        const RunOutcome busy{RunOutcome::Busy, m_folderLock->Message(), {}, {}};
        m_folderLock.reset();
        m_events.Ended(busy);
        return busy;
    }
    // One number for the run's log and, in the window, its result file: they are found together.
    m_runTick = m_inputs.Tick();
    const QString logName = QStringLiteral("log-%1.txt").arg(qint32(m_runTick));
    m_logName = logName;
    // From here on the front end may add a pause or stop line from its own thread.
    m_log.Start(m_inputs.ProgramFolder + logName);
    Line(QStringLiteral("Начинаем работу."));
    try {
        if (locked != TFolderLock::Result::Locked)
            throw RunError(m_folderLock->Message());
        const TLayout &layout = StartChecks();
        m_started = true;
        if (StopRequested() || !HarvestAndRead(layout))
            m_outcome.Result = RunOutcome::Stopped;
        else
            Finish();
    } catch (const std::exception &e) {
        Fail(QString::fromUtf8(e.what()));
    }
    EndSteps();
    RemoveFilesWithoutRows(m_outcome.Result == RunOutcome::Failed ||
                           (m_tally.Requests > 0 && m_tally.Answered == 0));
    TellNewNotices();
    // Whoever reads only the last lines (a cron mail, the morning after) learns that the run
    // did not end by itself: the button, a closed window or a signal stopped it.
    if (!m_lastWord.isEmpty())
        Line(m_lastWord);
    if (m_gate.StopRequested())
        Line(QStringLiteral("Работа остановлена"));
    if (m_started)
        Line(m_tally.SummaryLine());
    // The last lines a cron mail shows say where the rows are.
    if (const QString saved = SavedFilesLine(); !saved.isEmpty())
        Line(saved);
    Line(QStringLiteral("Работа завершена, лог записан в ") + logName);
    const QString logFailure = m_log.Finish();
    m_events.RunningState(false);
    if (!logFailure.isEmpty() && m_outcome.Result == RunOutcome::Done)
        m_outcome = {RunOutcome::Failed, logFailure, {}, {}};
    m_outcome.Tally = m_tally;
    m_outcome.LogName = logName;
    m_outcome.NewNotices = m_newNotices;
    m_events.Ended(m_outcome);
    return m_outcome;
}

void TRun::EndOn(const FetchResult &failure) {
    ++m_tally.PagesGivenUp;
    // Whoever reads only the last lines learns that there was no portal to ask: it is said
    // right before the summary instead of as an error line.
    if (failure.Outcome == FetchResult::Unreachable)
        m_lastWord = failure.Message;
    throw RunError(failure.Message);
}

void TRun::Fail(const QString &message) {
    if (m_outcome.Result == RunOutcome::Failed) {
        Line(message);
        return;
    }
    m_outcome = {RunOutcome::Failed, RunErrorText(message), {}, {}};
    if (m_lastWord.isEmpty())
        m_log.ErrorLine(m_outcome.Text);
    m_whole = {}; // at rest
    SetProgress(0, m_progressMax);
}

const TLayout &TRun::StartChecks() {
    // Whatever is wrong with the settings or the installation is said here, once, before any
    // request: otherwise every request would fail alike and look like a silent portal.
    const TSettings &settings = m_inputs.Settings;
    if (settings.PortalOrigin.isEmpty())
        throw RunError(QStringLiteral("не задан адрес портала (FOLTRIN_PORTAL_ORIGIN или "
                                      "[portal] origin в settings.ini)"));
    if (const QString error = CheckPortalOrigin(settings.PortalOrigin); !error.isEmpty())
        throw RunError(error);
    // The page layout first: with markers it cannot read, the run asks the portal nothing.
    m_layout = LoadLayout(settings.Layout);
    if (!m_layout->Layout)
        throw RunError(m_layout->Error);
    Line(QStringLiteral("Разметка страниц: ") + m_layout->Layout->Name);
    FetcherSettings fs;
    fs.ProxyFile = m_inputs.ProgramFolder + QStringLiteral("proxy.txt");
    fs.TlsKeyPassPhrase = settings.TlsKeyPassPhrase;
    fs.CaFile = settings.CaFile;
    fs.StallSeconds = settings.StallSeconds;
    fs.RequestSeconds = settings.RequestSeconds;
    fs.PortalOrigin = settings.PortalOrigin;
    const TCertificateFiles &certificates = m_inputs.Certificates;
    if (certificates.Found()) {
        fs.CertFile = certificates.CertFile;
        fs.KeyFile = certificates.KeyFile;
    }
    if (const QString error =
            CheckClientCertificate(fs.CertFile, fs.KeyFile, fs.TlsKeyPassPhrase,
                                   certificates.Found() ? QStringList() : certificates.Searched);
        !error.isEmpty())
        throw RunError(error);
    m_fetcher = std::make_unique<TPageFetcher>(fs);
    if (const QString proxy = m_fetcher->Setup(); !proxy.isEmpty())
        Line(QStringLiteral("Используем прокси ") + proxy);
    m_pages = std::make_unique<TRunPages>(*m_fetcher, static_cast<IRunHost &>(*this), m_log,
                                          m_inputs.Tick, settings.RetryMaxSeconds);
    // The requests go one at a time, each waiting for the one before: a page delayed because the
    // run's reading and writing had the processor delays the whole run. So the fetching thread
    // keeps the priority the run started with, and the run's own thread gives way to it (and to
    // the window) from here on; it reads a page while the next ones are under way.
    m_prefetch = std::make_unique<TNoticePrefetch>(*m_pages);
    LowerThreadPriority(ReadingNiceness);
    return *m_layout->Layout;
}

void TRun::OpenOutputs() {
    // Opened first: a run that was asked for new notices only cannot go on without it.
    m_seen =
        std::make_unique<TSeenFilter>(m_inputs.Settings.Store(m_inputs.ProgramFolder),
                                      m_inputs.OnlyNew, [this] { return m_gate.StopRequested(); });
    SayStoreNotes();
    const QDate published =
        m_inputs.DatePublished.isValid() ? m_inputs.DatePublished : NullPickerDate();
    const QString wanted = ResultFileName(m_inputs.StartedFromCommandLine, published, m_runTick);
    // A rerun for the same day never replaces an earlier result: the portal may be down this
    // time, or an only-new rerun may find less.
    const QString &folder = m_inputs.ProgramFolder;
    const QString name = FreeResultFileName(folder, wanted);
    if (name != wanted)
        Line(QStringLiteral("Файл ") + folder + wanted +
             QStringLiteral(" уже содержит данные, он остаётся как есть"));
    Take(m_file.Open(folder, name));
    m_madeFiles << m_file.Path();
    m_seen->StartRun(m_logName, m_file.Path());
    SayStoreNotes();
    m_outputs = {&m_file, m_seen.get()};
    Line(QStringLiteral("Данные будут записываться в файл ") + folder + name);
    if (m_inputs.Settings.Xlsx) {
        Take(m_workbook.Open(WorkbookPathFor(folder + name)));
        m_madeFiles << m_workbook.Path();
        m_outputs.push_back(&m_workbook);
    }
}

bool TRun::HarvestAndRead(const TLayout &layout) {
    Line(QStringLiteral("Запускаем сбор данных по списку фраз"));
    m_whole = {0, int(m_inputs.PhraseLines.size()), 0, 0};
    SetProgress(0, int(m_inputs.PhraseLines.size()));
    OpenOutputs();
    m_filters = {m_inputs.IncludeFinished, m_inputs.DatePublished, m_inputs.DatePublished2,
                 m_inputs.DateUpdated};
    m_reader.emplace(layout, m_inputs.Settings.PortalOrigin);
    for (const QString &line : m_inputs.PhraseLines) {
        ++m_progressPosition;
        m_whole = {m_whole.Phrase + 1, m_whole.Phrases, 0, 0};
        UpdateProgress();
        if (!ReadPhrase(line, layout))
            return false;
    }
    return true;
}

bool TRun::ReadPhrase(const QString &line, const TLayout &layout) {
    if (Trim(line).isEmpty())
        return true;
    // A phrase goes into every URL and several log lines: one of megabytes is not searched.
    if (const QString skipped = PhraseLengthCheck(line); !skipped.isEmpty()) {
        Line(skipped);
        return true;
    }
    const ParsedPhrase phrase = ParsePhrase(line);
    Say(phrase.LogLines);
    m_pages->SetPhrase(phrase.SearchText);
    m_noticeUrls.Clear();
    qint64 outOfReach = 0;
    THarvestLog harvestLog(m_log, phrase.SearchText, layout.Name);
    const HarvestOutcome harvested =
        HarvestPhrase(phrase.SearchText, m_inputs.Settings.PortalOrigin, m_filters, harvestLog,
                      *m_pages, m_noticeUrls, m_prices, layout, &outOfReach);
    m_tally.OutOfReach += outOfReach;
    if (harvested == HarvestOutcome::Stopped)
        return false; // straight to the clean-up
    if (harvested == HarvestOutcome::Ended)
        EndOn(m_pages->Ending());
    // The notices found before the page that was given up are still fetched.
    if (harvested == HarvestOutcome::GivenUp)
        ++m_tally.PagesGivenUp;
    if (m_noticeUrls.Count() > 0)
        Line(QStringLiteral("Начинаем обходить список заявок"));
    if (!ReadNotices(phrase, layout))
        return false;
    Line(QStringLiteral("Обход заявок по фразе ") + phrase.SearchText +
         QStringLiteral(" завершён."));
    return true;
}

bool TRun::ReadNotices(const ParsedPhrase &phrase, const TLayout &layout) {
    const QStringList &urls = m_noticeUrls.Urls();
    m_whole.Notices = int(urls.size());
    SetProgress(0, int(urls.size()));
    m_lookedAhead = 0;
    const auto done = qScopeGuard([this] { m_prefetch->DropPending(); });
    for (qsizetype i = 0; i < urls.size(); ++i) {
        ++m_progressPosition;
        m_whole.Notice = int(i + 1);
        UpdateProgress();
        const QString &url = urls[i];
        // The client certificate goes to the portal and nowhere else, whatever a page links.
        if (!IsSameSite(url, m_inputs.Settings.PortalOrigin)) {
            Line(QStringLiteral("Пропускаем ссылку на другой сайт: ") + url);
            continue;
        }
        Take(m_file.SyncIfDue()); // rows written so far are made durable before the run waits
        TellIfDurable();
        const bool skip = m_seen->Skip(url, m_noticeUrls.FactsOf(url));
        SayStoreNotes();
        if (skip) {
            ++m_tally.SkippedKnown;
            continue;
        }
        const FetchResult fetched = Fetch(i);
        if (fetched.Outcome == FetchResult::Stopped)
            return false;
        if (fetched.EndsRun())
            EndOn(fetched);
        if (fetched.Failed()) {
            ++m_tally.PagesGivenUp;
            continue;
        }
        ++m_tally.NoticesLoaded;
        ReadNotice(url, phrase, layout);
    }
    return true;
}

FetchResult TRun::Fetch(qsizetype index) {
    const FetchResult got = m_prefetch->Take(m_noticeUrls.Urls()[index], m_body, m_log);
    if (got.Outcome != FetchResult::Loaded)
        return got;
    // The next requests first: the page is decoded while they are under way.
    PrefetchAfter(index);
    m_page = TPageFetcher::DecodePageBody(m_body);
    return got;
}

bool TRun::WillFetch(const QString &url) {
    if (!IsSameSite(url, m_inputs.Settings.PortalOrigin))
        return false;
    try {
        const bool skip = m_seen->Skip(url, m_noticeUrls.FactsOf(url));
        // A skip or a later edition is told again when the run gets to it; anything else is
        // told at the run's next word from the store.
        for (TStoreNote &note : m_seen->TakeNotes())
            if (note.What != TStoreNote::Skipped && note.What != TStoreNote::Refetched)
                m_heldNotes.append(std::move(note));
        return !skip;
    } catch (const SeenStoreError &) {
        // The filter keeps the failure's cause: the run meets it again in its turn.
        return false;
    }
}

void TRun::PrefetchAfter(qsizetype index) {
    const QStringList &urls = m_noticeUrls.Urls();
    // Each link is looked at once, as the first after those looked at for the pages before.
    int room = m_prefetch->Room();
    for (qsizetype next = qMax(index + 1, m_lookedAhead); next < urls.size() && room > 0; ++next) {
        m_lookedAhead = next + 1;
        if (WillFetch(urls[next])) {
            m_prefetch->Request(urls[next]);
            --room;
        }
    }
}

void TRun::ReadNotice(const QString &url, const ParsedPhrase &phrase, const TLayout &layout) {
    m_gate.HoldPoint(); // a paused run writes no row
    NoticeRecord row;
    try {
        // The filter is asked before the kind is looked at: a page of no kind reaches it with
        // an empty title.
        const TNoticeKind *kind = m_reader->KindOf(url, m_page);
        if (kind && kind->Unlisted && !m_unlistedKinds.contains(kind->Name)) {
            m_unlistedKinds.insert(kind->Name);
            Line(QStringLiteral("Вид страницы ") + kind->Name +
                 QStringLiteral(" не описан в разметке, читаем как карточку"));
        }
        const QString title = m_reader->FilterTitle(kind, m_page);
        if (!PassesPhraseFilter(title, phrase.MinusWords)) {
            ++m_tally.Filtered;
            Line(QStringLiteral("Название не прошло проверку по минус фразам: ") + title);
            return;
        }
        if (!kind) {
            ++m_tally.NoHandler;
            Line(QStringLiteral("Нет обработчика для данного типа страниц!"));
            return;
        }
        row = m_reader->Read(*kind, url, m_page, m_prices);
    } catch (const std::exception &e) {
        m_log.ErrorLine(RequestErrorText(phrase.SearchText, QString::fromUtf8(e.what())));
        return;
    }
    // The row is written all the same: its link lets the user open the notice. It is not
    // remembered, so that a run with a mended layout collects it.
    const bool recognised = NoticeRecognised(row);
    if (!recognised) {
        ++m_tally.Unrecognised;
        Line(QStringLiteral("Страница заявки не распознана (разметка ") + layout.Name +
             QStringLiteral("): ") + url);
    }
    WriteRow({row, url, phrase.SearchText, recognised, m_noticeUrls.FactsOf(url)});
}

void TRun::WriteRow(const WrittenNotice &notice) {
    for (IRowOutput *output : m_outputs) {
        Take(output->Write(notice));
        if (output == &m_file)
            ++m_tally.RowsWritten;
    }
    TellIfDurable();
}

void TRun::TellIfDurable(const IRowOutput *packing) {
    if (m_file.DurableCount() == m_durableSeen)
        return;
    m_durableSeen = m_file.DurableCount();
    for (IRowOutput *output : m_outputs)
        if (output != packing)
            Take(output->RowsDurable());
}

void TRun::SayStoreNotes() {
    QList<TStoreNote> notes = std::exchange(m_heldNotes, {});
    if (m_seen)
        notes += m_seen->TakeNotes();
    Say(StoreNoteLines(notes));
}

void TRun::Take(const OutputResult &result) {
    Say(result.Warnings);
    SayStoreNotes();
    if (result.What == OutputResult::Dropped) {
        Line(result.Message);
        if (m_failAtEnd.isEmpty())
            m_failAtEnd = result.Message;
    } else if (result.What == OutputResult::EndsRun) {
        throw RunError(result.Message);
    }
}

void TRun::Finish() {
    // Written before the run reports success: a file or workbook that cannot be written fails
    // the run.
    const bool withWorkbook = m_workbook.IsOpen();
    const QString path = withWorkbook ? m_workbook.Path() : m_file.Path();
    EndSteps();
    if (m_outcome.Result == RunOutcome::Failed)
        return;
    if (!m_failAtEnd.isEmpty())
        return Fail(m_failAtEnd);
    Line(QStringLiteral("Сбор данных завершен"));
    // A run whose empty file goes at the end has nothing to open.
    if (!LeavesNoFile(false)) {
        const ResultFileShow show =
            ShowResultFile(m_noticeUrls.Urls(), m_inputs.StartedFromCommandLine);
        if (!show.Line.isEmpty())
            Line(show.Line);
        if (show.Open)
            m_events.OpenFile(path);
    }
    m_whole = {};
    m_whole.Done = true;
    SetProgress(0, m_progressMax);
}

void TRun::EndSteps() {
    // A stopped or failed run's rows are made durable too, and then remembered; it still gets
    // its workbook, with the rows written so far. A failure here is the run's failure.
    // Once the result file is on disk, the workbook is packed on a thread of its own while the
    // store makes its last records durable, which takes longer (at the end of a 2,000-notice run
    // 40-55 ms against 60-120). (Packed before the file's sync, its pages made that sync wait
    // for them.)
    const bool withWorkbook =
        std::find(m_outputs.begin(), m_outputs.end(), &m_workbook) != m_outputs.end();
    std::future<OutputResult> workbook;
    for (IRowOutput *output : m_outputs) {
        try {
            Take(output == &m_workbook && workbook.valid() ? workbook.get() : output->Close());
        } catch (const RunError &e) {
            Fail(e.Message());
        }
        if (output != &m_file)
            continue;
        if (withWorkbook) {
            try {
                workbook = std::async(std::launch::async, [this] { return m_workbook.Close(); });
            } catch (const std::system_error &) {
                // No thread to be had: the workbook is packed in its turn below.
            }
        }
        try {
            TellIfDurable(workbook.valid() ? &m_workbook : nullptr);
        } catch (const RunError &e) {
            Fail(e.Message());
        }
    }
    m_outputs.clear();
    if (m_seen) {
        m_tally.NotRecorded = m_seen->NotRecorded();
        m_tally.Changed = m_seen->Changed();
        if (m_seen->Recording())
            m_recordedIn = m_seen->Location();
        m_adoptedFiles = m_seen->AdoptedFiles();
    }
    m_seen.reset();
    if (m_fetcher) {
        m_tally.Requests = m_fetcher->Requests();
        m_tally.Answered = m_fetcher->Answered();
    }
    m_prefetch.reset();
    m_pages.reset();
    m_fetcher.reset();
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
    Line(QStringLiteral("Строк не записано, файл с данными не сохраняем: ") + m_madeFiles[0]);
    m_madeFiles.clear();
}

void TRun::TellNewNotices() {
    DigestRun run;
    // The local file when the server could not be reached.
    run.Store = m_recordedIn ? *m_recordedIn : m_inputs.Settings.Store(m_inputs.ProgramFolder);
    run.LogName = m_logName;
    run.ResultFile = m_file.Path();
    run.AdoptedFiles = m_adoptedFiles;
    if (!m_madeFiles.isEmpty() && QFileInfo::exists(m_madeFiles[0]))
        run.KeptFile = m_madeFiles[0];
    if (m_madeFiles.size() > 1 && QFileInfo::exists(m_madeFiles[1]))
        run.Workbook = m_madeFiles[1];
    run.RowsWritten = m_tally.RowsWritten;
    // In the words the log ends with: the portal that could not be reached, or the error.
    if (m_outcome.Result == RunOutcome::Failed) {
        run.Failure = m_lastWord.isEmpty() ? m_outcome.Text : m_lastWord;
        if (run.Failure.startsWith(QStringLiteral("ERROR_")))
            run.Failure = run.Failure.mid(6);
    }
    run.Day = QDate::currentDate();
    // A stopped run whose store failed does not go back to it: a server that stopped answering
    // would hold the stop for its connection time-out, and a stopped run sends no mail anyway.
    if (m_gate.StopRequested() && !m_recordedIn && m_started && run.Store.OnServer()) {
        m_folderLock.reset();
        return;
    }
    DigestResult digest = PrepareRunDigest(m_inputs.Settings.Mail, run);
    m_newNotices = digest.NewNotices;
    // The run's files are closed and on disk, and the digest holds what it takes of them (the
    // store's notices, the attachment): the folder is free for the next run from here on, well
    // before the front end hears of the end, and a stop cuts the mail short.
    m_folderLock.reset();
    SendRunDigest(m_inputs.Settings.Mail, &digest, [this] { return m_gate.StopRequested(); });
    Say(digest.Warnings);
}

QString TRun::SavedFilesLine() const {
    if (m_madeFiles.isEmpty() || !QFileInfo::exists(m_madeFiles[0]))
        return QString();
    QString line = QStringLiteral("Данные записаны в файл ") + m_madeFiles[0];
    if (m_madeFiles.size() > 1 && QFileInfo::exists(m_madeFiles[1]))
        line += QStringLiteral(", таблица Excel: ") + m_madeFiles[1];
    return line;
}

} // namespace foltrin
