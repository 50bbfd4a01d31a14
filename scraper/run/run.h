#pragma once
// TRun: one scrape run, from its start line to its last log line. A plain class: it takes its
// inputs once, shows everything through IRunEvents and never waits for whoever shows it. TScraper
// runs it on a thread; tests drive it directly. The run is the one speaker: every step below it
// returns what happened, and the run says it.

#include "scraper/net/fetcher.h"
#include "scraper/notices/layout.h"
#include "scraper/notices/noticereader.h"
#include "scraper/notices/pricelist.h"
#include "scraper/output/rowoutput.h"
#include "scraper/run/pagesource.h"
#include "scraper/run/runevents.h"
#include "scraper/run/rungate.h"
#include "scraper/run/runhost.h"
#include "scraper/run/runinputs.h"
#include "scraper/run/runlog.h"
#include "scraper/search/harvest.h"
#include "scraper/search/phrase.h"
#include "scraper/store/seenfilter.h"

#include <QSet>
#include <memory>
#include <optional>
#include <vector>

namespace foltrin {

class TFolderLock;
class TNoticePrefetch;

// What the end of a normal run does with its result file: the line to log, and whether the
// front end opens the file. Nothing when the last phrase found nothing; a run started from the
// command line only says so.
struct ResultFileShow {
    QString Line;
    bool Open = false;
};
ResultFileShow ShowResultFile(const QStringList &noticeUrls, bool startedFromCommandLine);

class TRun : private IRunHost {
  public:
    TRun(RunInputs inputs, IRunEvents &events, TRunGate &gate);
    ~TRun() override;

    // Runs the whole run and returns how it ended (also given to IRunEvents::Ended). Once the
    // run's page fetching thread is started, the calling thread's priority is lowered for good
    // (LowerThreadPriority): call it on a thread of the run's own.
    RunOutcome Execute();

    // A time-stamped line from the front end (pause, stop) into the log and its file. Any thread.
    void Note(const QString &text) { m_log.Line(text); }

  private:
    // IRunHost, for the page source
    bool StopRequested() override { return m_gate.StopRequested(); }
    void WaitForInterval(quint32 sinceTick, quint32 atLeastMs,
                         const std::atomic<bool> *cancelled) override;

    // The steps of Execute, in order. Each throws RunError when the run cannot go on; the stop
    // steps return false.
    const TLayout &StartChecks();
    void OpenOutputs();
    bool HarvestAndRead(const TLayout &layout);
    bool ReadPhrase(const QString &line, const TLayout &layout);
    bool ReadNotices(const ParsedPhrase &phrase, const TLayout &layout);
    void ReadNotice(const QString &url, const ParsedPhrase &phrase, const TLayout &layout);
    void Finish();
    void EndSteps();

    // The run has failed: one "ERROR_" line, or, for a run that failed already, what else was lost.
    void Fail(const QString &message);
    // The notices this run was the first to write: counted, and mailed when [mail] asks for it.
    // The program folder is let go before the mail is sent.
    void TellNewNotices();
    // "Данные записаны в файл ..." for the files this run made and kept; empty without any.
    QString SavedFilesLine() const;
    // A page failed so that no request can succeed: the run ends.
    [[noreturn]] void EndOn(const FetchResult &failure);
    // What an output reported: warnings said, a dropped output fails the run at its end, and a
    // failure that ends the run is thrown.
    void Take(const OutputResult &result);
    // One row into every output, and the notice store told once its rows are on disk.
    void WriteRow(const WrittenNotice &notice);
    // packing: the workbook while a thread of its own packs it, which is not told.
    void TellIfDurable(const IRowOutput *packing = nullptr);
    // The page of the phrase's notice at index, fetched ahead or now; once it is in, the next
    // one is asked for.
    FetchResult Fetch(qsizetype index);
    // The next URLs of the phrase that will be fetched, asked for now.
    void PrefetchAfter(qsizetype index);
    bool WillFetch(const QString &url);
    void Say(const QStringList &lines);
    // What the notice store told, in the run's words.
    void SayStoreNotes();
    void Line(const QString &text) { m_log.Line(text); }
    void UpdateProgress();
    void SetProgress(int position, int maximum);
    // A run that leaves no row behind where it should not leave a file removes what it made.
    void RemoveFilesWithoutRows(bool failed);
    // Whether the run ends without a row and removes its files (an only-new run, or a failed one).
    bool LeavesNoFile(bool failed) const;

    RunInputs m_inputs;
    IRunEvents &m_events;
    TRunGate &m_gate;
    TRunLog m_log;
    // The program folder's, from before the run's first line until its mail is ready to go.
    std::unique_ptr<TFolderLock> m_folderLock;

    quint32 m_runTick = 0; // the tick when the run started: the number its files share
    QString m_logName;     // "log-N.txt", the run's name in the notice store
    RunOutcome m_outcome;
    bool m_started = false;        // past the start checks: the run ends with its "Итог:" line
    QString m_failAtEnd;           // an output gave itself up; the run goes on and fails at its end
    QString m_lastWord;            // said right before the summary: the portal could not be reached
    QStringList m_madeFiles;       // the result file and the workbook, once this run created them
    QSet<QString> m_unlistedKinds; // kinds the layout does not name, said once per run
    int m_newNotices = 0;          // notices this run was the first to write into the store
    std::optional<TStoreLocation> m_recordedIn; // the store the run recorded its notices in

    std::optional<TLayoutLoad> m_layout;
    std::unique_ptr<TPageFetcher> m_fetcher;
    std::unique_ptr<TRunPages> m_pages;
    std::unique_ptr<TNoticePrefetch> m_prefetch; // notice pages asked for ahead, every phrase's
    std::optional<TNoticeReader> m_reader;
    // Outputs, in the order a row goes to them. The store's filter outlives the result file: the
    // file tells when its rows are on disk.
    std::unique_ptr<TSeenFilter> m_seen;
    QList<TStoreNote> m_heldNotes; // what the store told while the run looked ahead
    TResultFileOutput m_file;
    TWorkbookOutput m_workbook;
    std::vector<IRowOutput *> m_outputs;
    int m_durableSeen = 0; // the result file's durable count the store was last told of

    PhraseFilters m_filters;
    TNoticeUrls m_noticeUrls;
    qsizetype m_lookedAhead = 0; // the phrase's links before this one were looked at ahead
    TPriceList m_prices;
    QByteArray m_body; // one buffer for every notice page of the run, as it came
    QString m_page;    // and decoded

    int m_progressPosition = 0;
    int m_progressMax = 0;
    RunProgress m_whole;
    TRunTally m_tally;
};

} // namespace foltrin
