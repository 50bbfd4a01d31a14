#include "scraper/store/noticestore.h"

#include "scraper/common/runerror.h"
#include "scraper/output/celltypes.h"
#include "scraper/store/resultreader.h"
#include "scraper/store/rowjournal.h"
#include "scraper/store/seenstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <chrono>
#include <mutex>

namespace foltrin {

namespace {

RunError NotOpen() {
    return RunError(QStringLiteral("База собранных заявок не открыта"));
}

// A null QString would be bound as NULL.
QString NotNull(const QString &text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString StoredDate(const CellDate &date) {
    return QString::asprintf("%04d-%02d-%02d", date.Year, date.Month, date.Day);
}

// "law, price, number, ..." in column order, each with suffix after it.
QString ValueColumns(const QString &suffix = QString()) {
    QStringList names;
    for (int i = 0; i < NoticeColumnCount; ++i)
        names << NoticeStoreColumn(NoticeColumn(i)) + suffix;
    return names.join(QStringLiteral(", "));
}

QString Placeholders(int count) {
    QStringList marks(count, QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

// The values a new record gets, in the order of InsertSql's columns.
QString InsertSql() {
    return QStringLiteral("INSERT INTO notices (notice_key, ") + ValueColumns() +
           QStringLiteral(", price_value, placed_on, deadline_at, search_text, phrases, "
                          "first_seen, last_seen, first_run, first_file, recognised, list_updated, "
                          "list_status) VALUES (") +
           Placeholders(1 + NoticeColumnCount + 12) + u')';
}

// An edition's row: key, edition, seen_at, list_updated, list_status, the fifteen values.
QString EditionSql() {
    return QStringLiteral("INSERT INTO notice_editions (notice_key, edition, seen_at, "
                          "list_updated, list_status, ") +
           ValueColumns() + QStringLiteral(") VALUES (") + Placeholders(5 + NoticeColumnCount) +
           QStringLiteral(") ON CONFLICT (notice_key, edition) DO UPDATE SET seen_at = "
                          "excluded.seen_at, list_updated = excluded.list_updated, list_status = "
                          "excluded.list_status, ") +
           [] {
               QStringList sets;
               for (int i = 0; i < NoticeColumnCount; ++i) {
                   const QString name = NoticeStoreColumn(NoticeColumn(i));
                   sets << name + QStringLiteral(" = excluded.") + name;
               }
               return sets.join(QStringLiteral(", "));
           }();
}

void BindEdition(TStoreQuery &query, const QString &key, int edition, const QString &time,
                 const NoticeRecord &row, const ListEntryFacts &listed) {
    query.Bind(0, key);
    query.Bind(1, edition);
    query.Bind(2, time);
    query.Bind(3, NotNull(listed.Updated));
    query.Bind(4, NotNull(listed.Status));
    for (int i = 0; i < NoticeColumnCount; ++i)
        query.Bind(5 + i, NotNull(row.Values[size_t(i)]));
}

// What a change of this value means to whoever bids: its deadline, its price, or another value.
ChangeKind ChangeKindOf(NoticeColumn column) {
    switch (column) {
    case NoticeColumn::Deadline:
        return ChangeKind::Deadline;
    case NoticeColumn::Price:
        return ChangeKind::Price;
    default:
        return ChangeKind::Other;
    }
}

// Each kind once, in the order managers read them.
QList<ChangeKind> InReadingOrder(const QList<ChangeKind> &kinds) {
    QList<ChangeKind> ordered;
    for (const ChangeKind kind : AllChangeKinds)
        if (kinds.contains(kind))
            ordered << kind;
    return ordered;
}

QString NoteLine(const QString &name, const QString &from, const QString &to) {
    const auto shown = [](const QString &value) {
        return value.isEmpty() ? QStringLiteral("—") : value;
    };
    return name + QStringLiteral(": ") + shown(from) + QStringLiteral(" → ") + shown(to);
}

// Binds the fifteen values and the four copies from index on; returns the next index.
int BindValues(TStoreQuery &query, int index, const NoticeRecord &row) {
    for (int i = 0; i < NoticeColumnCount; ++i)
        query.Bind(index++, NotNull(row.Values[size_t(i)]));
    const NoticeTypedCopies typed = TypedCopies(row);
    query.Bind(index++,
               typed.Price ? QVariant(*typed.Price) : QVariant(QMetaType::fromType<double>()));
    const auto orNull = [](const QString &text) {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    };
    query.Bind(index++, orNull(typed.PlacedOn));
    query.Bind(index++, orNull(typed.DeadlineAt));
    query.Bind(index++, typed.SearchText);
    return index;
}

// The phrases, one per line, with phrase added when it is new.
QString WithPhrase(const QString &phrases, const QString &phrase) {
    if (phrase.isEmpty())
        return phrases;
    if (phrases.isEmpty())
        return phrase;
    for (const QStringView known : QStringView(phrases).split(u'\n'))
        if (known == phrase)
            return phrases;
    return phrases + u'\n' + phrase;
}

// The machine and program folder of the runs that write through a store opened from localPath.
QString PlaceOf(const QString &localPath) {
    return QSysInfo::machineHostName() + u':' + QFileInfo(localPath).absolutePath();
}

} // namespace

namespace {
QString DayText(const QDate &day) {
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

// Tomorrow as the store writes a date, looked up at most once a minute: a run asks for every
// notice, and the calendar costs more than the rest of the check.
QString Tomorrow() {
    static std::mutex mutex;
    static QString text;
    static std::chrono::steady_clock::time_point next;
    const std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now >= next) {
        text = DayText(QDate::currentDate().addDays(1));
        next = now + std::chrono::minutes(1);
    }
    return text;
}
} // namespace

QString TrustedListDate(const QString &date, const QDate &today) {
    // yyyy-MM-dd sorts as the days do.
    const QString tomorrow = today.isValid() ? DayText(today.addDays(1)) : Tomorrow();
    return date.size() == 10 && date > tomorrow ? QString() : date;
}

NoticeTypedCopies TypedCopies(const NoticeRecord &row) {
    NoticeTypedCopies typed;
    typed.Price = ParsePrice(row[NoticeColumn::Price]);
    // A placing time, where the portal gives one, is no part of the day.
    const QString &placed = row[NoticeColumn::Placed];
    if (const auto date = ParseDate(placed.size() == 16 ? placed.left(10) : placed))
        typed.PlacedOn = StoredDate(*date);
    if (const auto date = ParseDate(SplitZone(row[NoticeColumn::Deadline]).Time)) {
        typed.DeadlineAt = StoredDate(*date);
        if (date->WithTime)
            typed.DeadlineAt += QString::asprintf("T%02d:%02d", date->Hour, date->Minute);
    }
    typed.SearchText = (row[NoticeColumn::Number] + u' ' + row[NoticeColumn::Title] + u' ' +
                        row[NoticeColumn::Customer])
                           .toLower();
    return typed;
}

TNoticeStore::TNoticeStore() = default;

TNoticeStore::~TNoticeStore() {
    Close();
}

QString TNoticeStore::Key(const QString &url) {
    return TSeenStore::Key(url);
}

void TNoticeStore::Open(const QString &path) {
    TStoreLocation local;
    local.LocalPath = path;
    Open(local);
}

void TNoticeStore::Open(const TStoreLocation &location) {
    Close();
    m_migrated = 0;
    m_runFile.clear();
    m_place = PlaceOf(location.LocalPath);
    m_shared = location.OnServer();
    if (location.OnServer())
        OpenServer(location);
    else
        OpenFile(location.LocalPath);
    m_open = true;
}

void TNoticeStore::OpenServer(const TStoreLocation &location) {
    m_path = ShownStoreLocation(location);
    QString error;
    if (!m_db.OpenServer(location, &error))
        throw RunError(QStringLiteral("Не удалось подключиться к базе собранных заявок: ") + error);
    int found = -1;
    {
        QSqlDatabase db = m_db.Database();
        const TStoreConnection::TBusy busy(m_db);
        found = MigrateStore(db, &error);
    }
    if (found < 0) {
        m_db.Close();
        throw RunError(QStringLiteral("Не удалось открыть базу собранных заявок ") + m_path +
                       QStringLiteral(": ") + error);
    }
}

void TNoticeStore::OpenFile(const QString &path) {
    m_path = path;
    const auto fail = [&](const QString &what, const QString &reason) {
        m_db.Close();
        return StoreOpenError(what, path, reason);
    };
    if (QString reason; !m_db.OpenFile(path, QString(), &reason))
        throw fail(QStringLiteral("открыть"), reason);
    // SQLite reads a file lazily: only the first statement finds out it is no database.
    // Write-ahead logging without a sync per commit: what was committed survives the program's
    // end in any case, and a run's rows that a power cut takes from the store are taken in again
    // from its result file.
    for (const QString &statement :
         {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL")}) {
        TStoreQuery pragma(m_db, statement);
        if (!pragma.Exec())
            throw fail(QStringLiteral("прочитать"), SqlErrorReason(pragma.LastError()));
    }
    const QString seenPath = QFileInfo(path).absoluteDir().filePath(QStringLiteral("seen.sqlite"));
    int migrated = 0;
    const auto takeSeen = [&](QSqlDatabase &store, QString *error) {
        if (!QFileInfo::exists(seenPath))
            return true;
        try {
            migrated = TakeSeenStore(store, seenPath);
        } catch (const RunError &e) {
            *error =
                e.Message() + QStringLiteral("; заявки из него не перенесены. Если они не нужны, "
                                             "переименуйте или удалите этот файл");
            return false;
        }
        return true;
    };
    QString error;
    QSqlDatabase db = m_db.Database();
    const int found = MigrateStore(db, &error, takeSeen);
    db = QSqlDatabase();
    if (found < 0)
        throw fail(QStringLiteral("открыть"), error);
    m_migrated = migrated;
}

int TNoticeStore::TakeSeenStore(QSqlDatabase &store, const QString &seenPath) {
    TSeenStore seen;
    seen.Open(seenPath);
    const QList<TSeenRow> rows = seen.Notices();
    QSqlQuery insert(store);
    if (!insert.prepare(QStringLiteral("INSERT INTO notices (notice_key, number, title, "
                                       "search_text, first_seen, last_seen) VALUES (?, ?, ?, ?, "
                                       "?, ?) ON CONFLICT (notice_key) DO NOTHING")))
        throw NoticeStoreError(m_path, insert.lastError());
    for (const TSeenRow &row : rows) {
        insert.bindValue(0, row.Key);
        insert.bindValue(1, NotNull(row.Number));
        insert.bindValue(2, NotNull(row.Title));
        insert.bindValue(3, (row.Number + u' ' + row.Title + u' ').toLower());
        insert.bindValue(4, row.FirstSeen);
        insert.bindValue(5, row.LastSeen);
        if (!insert.exec())
            throw NoticeStoreError(m_path, insert.lastError());
    }
    return int(rows.size());
}

void TNoticeStore::Close() {
    if (!m_db.IsOpen())
        return;
    const auto commit = [this] {
        try {
            Commit();
        } catch (const RunError &) {
            // Closing never throws; what could not be committed is lost with the transaction.
        }
    };
    // On a server the transaction ends first: the server keeps each prepared statement, and one
    // cannot go in a transaction that failed (Qt's driver then says so on stderr).
    if (m_shared)
        commit();
    {
        const TStoreConnection::TBusy busy(m_db);
        for (auto *query : {&m_find, &m_known, &m_insert, &m_takeValues, &m_touch, &m_edition,
                            &m_newEdition, &m_change, &m_noteListed, &m_claim, &m_claimer,
                            &m_takeClaim, &m_dropClaim, &m_unview})
            query->reset();
    }
    commit();
    m_db.Close();
    m_open = false;
}

TStoreQuery &TNoticeStore::Prepared(std::unique_ptr<TStoreQuery> &query, QString (*sql)()) {
    if (!query) {
        const TStoreConnection::TBusy busy(m_db);
        auto made = std::make_unique<TStoreQuery>(m_db, sql());
        if (!made->Prepared())
            throw NoticeStoreError(m_path, made->LastError());
        query = std::move(made);
    }
    return *query;
}

void TNoticeStore::Exec(QSqlQuery &query) {
    if (!query.exec())
        throw NoticeStoreError(m_path, query.lastError());
}

void TNoticeStore::Exec(TStoreQuery &query) {
    if (!query.Exec())
        throw NoticeStoreError(m_path, query.LastError());
}

void TNoticeStore::Begin() {
    if (!m_open)
        throw NotOpen();
    if (m_inTransaction)
        return;
    QSqlDatabase db = m_db.Database();
    const TStoreConnection::TBusy busy(m_db);
    if (!db.transaction())
        throw NoticeStoreError(m_path, db.lastError());
    m_inTransaction = true;
    m_sinceCommit.start();
}

void TNoticeStore::Commit() {
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    QSqlDatabase db = m_db.Database();
    const TStoreConnection::TBusy busy(m_db);
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        throw NoticeStoreError(m_path, error);
    }
}

void TNoticeStore::CheckWritable() {
    Commit();
    Begin();
    QSqlError error;
    bool written = false;
    {
        const TStoreConnection::TBusy busy(m_db);
        TStoreQuery probe(m_db, QStringLiteral("UPDATE store_version SET version = version + 0"));
        written = probe.Exec();
        error = probe.LastError();
    }
    m_inTransaction = false;
    const TStoreConnection::TBusy busy(m_db);
    m_db.Database().rollback();
    if (!written)
        throw NoticeStoreError(m_path, error);
}

std::optional<StoredNotice> TNoticeStore::Find(const QString &url) const {
    if (!m_open)
        throw NotOpen();
    const TStoreConnection::TBusy busy(m_db);
    TStoreQuery query(
        m_db, QStringLiteral("SELECT ") + ValueColumns() +
                  QStringLiteral(", price_value, placed_on, deadline_at, search_text, phrases, "
                                 "first_seen, last_seen, first_run, first_file, recognised, mark, "
                                 "list_updated, list_status, edition, changed_at, changes, "
                                 "change_note FROM notices WHERE notice_key = ?"));
    query.Bind(0, Key(url));
    if (!query.Exec())
        throw NoticeStoreError(m_path, query.LastError());
    if (!query.Next())
        return std::nullopt;
    StoredNotice notice;
    int c = 0;
    for (; c < NoticeColumnCount; ++c)
        notice.Row.Values[size_t(c)] = query.Value(c).toString();
    if (!query.IsNull(c))
        notice.Typed.Price = query.Value(c).toDouble();
    notice.Typed.PlacedOn = query.Value(++c).toString();
    notice.Typed.DeadlineAt = query.Value(++c).toString();
    notice.Typed.SearchText = query.Value(++c).toString();
    notice.Phrases = query.Value(++c).toString().split(u'\n', Qt::SkipEmptyParts);
    notice.FirstSeen = QDateTime::fromString(query.Value(++c).toString(), Qt::ISODateWithMs);
    notice.LastSeen = QDateTime::fromString(query.Value(++c).toString(), Qt::ISODateWithMs);
    notice.FirstRun = query.Value(++c).toString();
    notice.FirstFile = query.Value(++c).toString();
    notice.Recognised = query.Value(++c).toInt() != 0;
    notice.Mark = NoticeMark(query.Value(++c).toInt());
    notice.Listed.Updated = query.Value(++c).toString();
    notice.Listed.Status = query.Value(++c).toString();
    notice.Edition = query.Value(++c).toInt();
    notice.ChangedAt = query.Value(++c).toString();
    notice.Changes = query.Value(++c).toString();
    notice.ChangeNote = query.Value(++c).toString();
    return notice;
}

bool TNoticeStore::KnowsRecognised(const QString &url, QString *listUpdated) {
    if (!m_open)
        throw NotOpen();
    TStoreQuery &query = Prepared(m_known, [] {
        return QStringLiteral("SELECT recognised, list_updated FROM notices WHERE notice_key = ?");
    });
    query.Bind(0, Key(url));
    Exec(query);
    const bool found = query.Next();
    const bool known = found && query.Value(0).toInt() != 0;
    if (listUpdated)
        *listUpdated = found ? TrustedListDate(query.Value(1).toString()) : QString();
    query.Finish();
    return known;
}

void TNoticeStore::NoteListUpdated(const QString &url, const QString &listUpdated) {
    const QString updated = TrustedListDate(listUpdated);
    if (updated.isEmpty())
        return;
    Begin();
    TStoreQuery &query = Prepared(m_noteListed, [] {
        // A date past tomorrow that an earlier version kept is no date to beat.
        return QStringLiteral("UPDATE notices SET list_updated = ? "
                              "WHERE notice_key = ? AND (list_updated < ? OR list_updated > ?)");
    });
    query.Bind(0, updated);
    query.Bind(1, Key(url));
    query.Bind(2, updated);
    query.Bind(3, Tomorrow());
    Exec(query);
}

RecordOutcome TNoticeStore::Record(const NoticeRecord &row, const QString &url,
                                   const QString &phrase, bool recognised, const QString &run,
                                   const QString &file, const QDateTime &when,
                                   const ListEntryFacts &listed) {
    Begin();
    const QString key = Key(url);
    // The time zone is looked up for every conversion: a batch shares one time.
    if (when != m_lastWhen) {
        m_lastWhen = when;
        m_lastTime = NoticeStoreTime(when);
    }
    const QString &time = m_lastTime;
    // A first run's notices are new, most of a rerun's are known: the insert is tried first
    // after a new notice, the look-up after a known one. (Trying the insert for a known notice
    // bound all its values for nothing: a third of a rerun's store work; looking up a new one
    // first cost a fifth more.)
    RecordOutcome outcome; // added
    bool known = m_lastKnown && Found(key).IsValid();
    if (!known) {
        // New to the store: its values are its first edition; notice_editions gets it when a
        // second comes.
        TStoreQuery &insert = Prepared(m_insert, [] {
            return InsertSql() + QStringLiteral(" ON CONFLICT (notice_key) DO NOTHING");
        });
        insert.Bind(0, key);
        int i = BindValues(insert, 1, row);
        insert.Bind(i++, NotNull(phrase));
        insert.Bind(i++, time);
        insert.Bind(i++, time);
        insert.Bind(i++, NotNull(run));
        insert.Bind(i++, NotNull(file));
        insert.Bind(i++, recognised ? 1 : 0);
        insert.Bind(i++, NotNull(TrustedListDate(listed.Updated)));
        insert.Bind(i++, NotNull(listed.Status));
        Exec(insert);
        // None: it is known (on a server, a run elsewhere may have added it since the look).
        known = insert.RowsAffected() == 0;
        if (known && !Found(key).IsValid())
            throw NoticeStoreError(m_path, m_find->LastError());
    }
    m_lastKnown = known;
    if (known)
        outcome = RecordKnown(*m_find, {key,
                                        row,
                                        phrase,
                                        recognised,
                                        run,
                                        file,
                                        time,
                                        {TrustedListDate(listed.Updated), listed.Status}});
    if (m_sinceCommit.elapsed() >= 1000)
        Commit();
    return outcome;
}

TStoreQuery &TNoticeStore::Found(const QString &key) {
    TStoreQuery &find = Prepared(m_find, [] {
        return QStringLiteral("SELECT recognised, phrases, list_updated, list_status, edition, "
                              "mark, changes, change_note, first_seen, ") +
               ValueColumns() + QStringLiteral(" FROM notices WHERE notice_key = ?");
    });
    find.Bind(0, key);
    Exec(find);
    if (!find.Next())
        find.Finish();
    return find;
}

QList<TEditionChange> CompareEditions(const TEdition &stored, const NoticeRecord &read,
                                      const ListEntryFacts &listed) {
    // A URL on another host is the same notice, and a stage the list did not show is no news.
    QList<TEditionChange> changes;
    for (int c = 0; c < NoticeColumnCount; ++c) {
        const NoticeColumn column = NoticeColumn(c);
        if (column == NoticeColumn::Url || read[column] == stored.Row[column])
            continue;
        const ChangeKind kind = ChangeKindOf(column);
        changes.append({kind, NoticeStoreColumn(column),
                        kind == ChangeKind::Other ? NoticeColumnHeaders()[size_t(c)].toLower()
                                                  : ChangeWords({kind}),
                        stored.Row[column], NotNull(read[column])});
    }
    const QString &was = stored.Listed.Status;
    if (!was.isEmpty() && !listed.Status.isEmpty() && listed.Status != was)
        changes.append({ChangeKind::Status, QStringLiteral("list_status"),
                        ChangeWords({ChangeKind::Status}), was, listed.Status});
    return changes;
}

RecordOutcome TNoticeStore::RecordKnown(TStoreQuery &find, const TKnownRecord &known) {
    constexpr int Values = 9;
    TKnownState state;
    const bool storedRecognised = find.Value(0).toInt() != 0;
    state.Phrases = WithPhrase(find.Value(1).toString(), known.Phrase);
    state.Stored.Listed = {TrustedListDate(find.Value(2).toString()), find.Value(3).toString()};
    state.Edition = find.Value(4).toInt();
    state.Mark = NoticeMark(find.Value(5).toInt());
    state.Changes = find.Value(6).toString();
    state.Note = find.Value(7).toString();
    state.FirstSeen = find.Value(8).toString();
    const bool emptyValues = find.Value(Values + int(NoticeColumn::Url)).toString().isEmpty();
    // The values are read only where they are compared.
    const bool compared = !emptyValues && storedRecognised && known.Recognised;
    if (compared)
        for (int c = 0; c < NoticeColumnCount; ++c)
            state.Stored.Row.Values[size_t(c)] = find.Value(Values + c).toString();
    find.Finish();
    // The list's latest date, and its stage where it showed one.
    state.Listed = {qMax(state.Stored.Listed.Updated, NotNull(known.Listed.Updated)),
                    known.Listed.Status.isEmpty() ? state.Stored.Listed.Status
                                                  : known.Listed.Status};
    RecordOutcome outcome{RecordOutcome::Known, state.Edition, {}};
    if (emptyValues || !storedRecognised) {
        // The values the layout could not read were no edition: they are replaced.
        TakeValues(known, state);
        return outcome;
    }
    // A page the layout could not read this time changes nothing.
    const QList<TEditionChange> changes =
        compared ? CompareEditions(state.Stored, known.Row, known.Listed) : QList<TEditionChange>();
    if (changes.isEmpty()) {
        Touch(known.Key, state);
        return outcome;
    }
    return NewEdition(known, state, changes);
}

void TNoticeStore::TakeValues(const TKnownRecord &known, const TKnownState &state) {
    TStoreQuery &take = Prepared(m_takeValues, [] {
        return QStringLiteral("UPDATE notices SET ") + ValueColumns(QStringLiteral(" = ?")) +
               QStringLiteral(", price_value = ?, placed_on = ?, deadline_at = ?, "
                              "search_text = ?, recognised = ?, phrases = ?, last_seen = ?, "
                              "list_updated = ?, list_status = ?, "
                              "first_run = CASE WHEN first_run = '' THEN ? ELSE first_run "
                              "END, first_file = CASE WHEN first_file = '' THEN ? "
                              "ELSE first_file END WHERE notice_key = ?");
    });
    int t = BindValues(take, 0, known.Row);
    take.Bind(t++, known.Recognised ? 1 : 0);
    take.Bind(t++, state.Phrases);
    take.Bind(t++, known.Time);
    take.Bind(t++, state.Listed.Updated);
    take.Bind(t++, state.Listed.Status);
    take.Bind(t++, NotNull(known.Run));
    take.Bind(t++, NotNull(known.File));
    take.Bind(t++, known.Key);
    Exec(take);
}

void TNoticeStore::Touch(const QString &key, const TKnownState &state) {
    TStoreQuery &touch = Prepared(m_touch, [] {
        return QStringLiteral("UPDATE notices SET phrases = ?, last_seen = ?, "
                              "list_updated = ?, list_status = ? WHERE notice_key = ?");
    });
    touch.Bind(0, state.Phrases);
    touch.Bind(1, m_lastTime);
    touch.Bind(2, state.Listed.Updated);
    touch.Bind(3, state.Listed.Status);
    touch.Bind(4, key);
    Exec(touch);
}

RecordOutcome TNoticeStore::NewEdition(const TKnownRecord &known, const TKnownState &state,
                                       const QList<TEditionChange> &changes) {
    // What changed is gathered until the user opens the notice: one who has not seen the last
    // change learns of both.
    const bool viewed = state.Mark == NoticeMark::Viewed;
    QList<ChangeKind> kinds = viewed ? QList<ChangeKind>() : ChangeKindsNamed(state.Changes);
    QStringList note = viewed || state.Note.isEmpty() ? QStringList() : QStringList{state.Note};
    QList<ChangeKind> thisEdition;
    // The edition date of the page itself moves with every edition: alone, it is "other".
    const QString updatedName = NoticeStoreColumn(NoticeColumn::Updated);
    const bool onlyItsDate = changes.size() == 1 && changes[0].Name == updatedName;
    for (const TEditionChange &change : changes) {
        if (change.Name == updatedName && !onlyItsDate)
            continue;
        kinds << change.Kind;
        thisEdition << change.Kind;
        note << NoteLine(change.Shown, change.From, change.To);
    }
    const RecordOutcome outcome{RecordOutcome::Changed, state.Edition + 1,
                                InReadingOrder(thisEdition)};
    UpdateToEdition(known, state, outcome.Edition, ChangeKindNames(InReadingOrder(kinds)),
                    note.join(u'\n'));
    // The edition it replaces, when it was the first, and the new one.
    TStoreQuery &editionRow = Prepared(m_edition, EditionSql);
    if (state.Edition == 1) {
        BindEdition(editionRow, known.Key, 1, state.FirstSeen, state.Stored.Row,
                    state.Stored.Listed);
        Exec(editionRow);
    }
    BindEdition(editionRow, known.Key, outcome.Edition, known.Time, known.Row, state.Listed);
    Exec(editionRow);
    TStoreQuery &changeRow = Prepared(m_change, [] {
        return QStringLiteral("INSERT INTO notice_changes (notice_key, edition, changed_at, "
                              "what, value_name, old_value, new_value) VALUES "
                              "(?, ?, ?, ?, ?, ?, ?) ON CONFLICT (notice_key, edition, "
                              "value_name) DO NOTHING");
    });
    for (const TEditionChange &change : changes) {
        changeRow.Bind(0, known.Key);
        changeRow.Bind(1, outcome.Edition);
        changeRow.Bind(2, known.Time);
        changeRow.Bind(3, ChangeKindNames({change.Kind}));
        changeRow.Bind(4, change.Name);
        changeRow.Bind(5, change.From);
        changeRow.Bind(6, change.To);
        Exec(changeRow);
    }
    return outcome;
}

void TNoticeStore::UpdateToEdition(const TKnownRecord &known, const TKnownState &state, int edition,
                                   const QString &changes, const QString &note) {
    TStoreQuery &update = Prepared(m_newEdition, [] {
        return QStringLiteral("UPDATE notices SET ") + ValueColumns(QStringLiteral(" = ?")) +
               QStringLiteral(", price_value = ?, placed_on = ?, deadline_at = ?, search_text = ?, "
                              "phrases = ?, last_seen = ?, list_updated = ?, list_status = ?, "
                              "edition = ?, mark = ?, changed_at = ?, changes = ?, change_note = ? "
                              "WHERE notice_key = ?");
    });
    int u = BindValues(update, 0, known.Row);
    update.Bind(u++, state.Phrases);
    update.Bind(u++, known.Time);
    update.Bind(u++, state.Listed.Updated);
    update.Bind(u++, state.Listed.Status);
    update.Bind(u++, edition);
    // News to whoever had opened it; a hidden notice stays hidden.
    update.Bind(u++, int(state.Mark == NoticeMark::Viewed ? NoticeMark::New : state.Mark));
    update.Bind(u++, known.Time);
    update.Bind(u++, changes);
    update.Bind(u++, note);
    update.Bind(u++, known.Key);
    Exec(update);
    // Each person's own "viewed" goes too; their "hidden" stays.
    TStoreQuery &unview = Prepared(m_unview, [] {
        return QStringLiteral("DELETE FROM notice_marks WHERE notice_key = ? AND user_mark = ?");
    });
    unview.Bind(0, known.Key);
    unview.Bind(1, int(NoticeMark::Viewed));
    Exec(unview);
}

ClaimResult TNoticeStore::Claim(const QString &url) {
    if (!m_open)
        throw NotOpen();
    if (KnowsRecognised(url))
        return ClaimResult::Collected;
    if (m_runFile.isEmpty())
        return ClaimResult::Won;
    // Other runs see a claim at once, and no lock is held while this run reads a page.
    Commit();
    KeepClaimsAlive();
    const QString key = Key(url);
    bool won = false;
    // A claim that is gone between the two statements was given up by its run: once more.
    for (int attempt = 0; attempt < 3 && !won; ++attempt) {
        if (InsertClaim(key)) {
            won = true;
            break;
        }
        const std::optional<ClaimResult> taken = TakeClaim(key);
        if (!taken)
            continue;
        if (*taken != ClaimResult::Won)
            return *taken;
        won = true;
    }
    if (!won)
        return ClaimResult::ClaimedElsewhere;
    // A run gives its claims up only after it recorded the notices: the claim won here may
    // follow a run that collected this notice since the first look.
    if (KnowsRecognised(url)) {
        TStoreQuery &drop = Prepared(m_dropClaim, [] {
            return QStringLiteral("DELETE FROM store_claims WHERE notice_key = ? AND place = ?");
        });
        drop.Bind(0, key);
        drop.Bind(1, m_place);
        Exec(drop);
        return ClaimResult::Collected;
    }
    return ClaimResult::Won;
}

bool TNoticeStore::InsertClaim(const QString &key) {
    TStoreQuery &claim = Prepared(m_claim, [] {
        return QStringLiteral(
            "INSERT INTO store_claims (notice_key, place, result_file, "
            "claimed_at) VALUES (?, ?, ?, ?) ON CONFLICT (notice_key) DO NOTHING");
    });
    claim.Bind(0, key);
    claim.Bind(1, m_place);
    claim.Bind(2, m_runFile);
    claim.Bind(3, NoticeStoreTime(QDateTime::currentDateTime()));
    Exec(claim);
    return claim.RowsAffected() > 0;
}

std::optional<ClaimResult> TNoticeStore::TakeClaim(const QString &key) {
    TStoreQuery &claimer = Prepared(m_claimer, [] {
        return QStringLiteral(
            "SELECT place, result_file, claimed_at FROM store_claims WHERE notice_key = ?");
    });
    claimer.Bind(0, key);
    Exec(claimer);
    if (!claimer.Next())
        return std::nullopt; // given up meanwhile
    const QString place = claimer.Value(0).toString();
    const QString file = claimer.Value(1).toString();
    const QString claimedAt = claimer.Value(2).toString();
    claimer.Finish();
    // This run's own claim, or one a killed run of this place left (no run of this place but
    // this one is under way: the program folder's lock), or one of a run elsewhere that has not
    // shown a sign of life for so long that it is taken for dead (a run keeps its claims alive).
    if (file == m_runFile && place == m_place)
        return ClaimResult::Won;
    const QDateTime claimed = QDateTime::fromString(claimedAt, Qt::ISODateWithMs);
    const bool dead = place == m_place || !claimed.isValid() ||
                      claimed.secsTo(QDateTime::currentDateTime()) > ClaimLifetimeSeconds;
    if (!dead)
        return ClaimResult::ClaimedElsewhere;
    TStoreQuery &take = Prepared(m_takeClaim, [] {
        return QStringLiteral("UPDATE store_claims SET place = ?, result_file = ?, claimed_at = ? "
                              "WHERE notice_key = ? AND place = ? AND result_file = ? AND "
                              "claimed_at = ?");
    });
    take.Bind(0, m_place);
    take.Bind(1, m_runFile);
    take.Bind(2, NoticeStoreTime(QDateTime::currentDateTime()));
    take.Bind(3, key);
    take.Bind(4, place);
    take.Bind(5, file);
    take.Bind(6, claimedAt);
    Exec(take);
    // Another run took it over first: it is that run's now.
    return take.RowsAffected() > 0 ? ClaimResult::Won : ClaimResult::ClaimedElsewhere;
}

void TNoticeStore::KeepClaimsAlive() {
    if (m_claimsAlive.isValid() && m_claimsAlive.elapsed() < ClaimRefreshSeconds * 1000)
        return;
    m_claimsAlive.start();
    const TStoreConnection::TBusy busy(m_db);
    TStoreQuery refresh(m_db, QStringLiteral("UPDATE store_claims SET claimed_at = ? "
                                             "WHERE place = ? AND result_file = ?"));
    refresh.Bind(0, NoticeStoreTime(QDateTime::currentDateTime()));
    refresh.Bind(1, m_place);
    refresh.Bind(2, m_runFile);
    Exec(refresh);
}

void TNoticeStore::StartRun(const QString &run, const QString &file, const QDateTime &when) {
    Begin();
    m_runFile = NotNull(file);
    m_claimsAlive.invalidate();
    const TStoreConnection::TBusy busy(m_db);
    TStoreQuery query(
        m_db,
        QStringLiteral("INSERT INTO store_runs (result_file, run_name, started_at, ended, place) "
                       "VALUES (?, ?, ?, 0, ?) "
                       "ON CONFLICT (result_file) DO UPDATE SET run_name = excluded.run_name, "
                       "started_at = excluded.started_at, ended = 0, place = excluded.place"));
    query.Bind(0, NotNull(file));
    query.Bind(1, NotNull(run));
    query.Bind(2, NoticeStoreTime(when));
    query.Bind(3, m_place);
    Exec(query);
    // On disk before the run's first row.
    Commit();
}

void TNoticeStore::EndRun(const QString &file) {
    Begin();
    const TStoreConnection::TBusy busy(m_db);
    TStoreQuery ended(m_db,
                      QStringLiteral("UPDATE store_runs SET ended = 1 WHERE result_file = ?"));
    ended.Bind(0, NotNull(file));
    Exec(ended);
    TStoreQuery claims(
        m_db, QStringLiteral("DELETE FROM store_claims WHERE place = ? AND result_file = ?"));
    claims.Bind(0, m_place);
    claims.Bind(1, NotNull(file));
    Exec(claims);
    Commit();
}

QList<std::pair<QString, QString>> TNoticeStore::UnendedRuns() {
    QList<std::pair<QString, QString>> runs; // file, run
    const TStoreConnection::TBusy busy(m_db);
    // Runs of other places may be under way: their files are no leftovers of ours.
    TStoreQuery query(m_db, QStringLiteral("SELECT result_file, run_name FROM store_runs "
                                           "WHERE ended = 0 AND (place = ? OR place = '') "
                                           "ORDER BY started_at"));
    query.Bind(0, m_place);
    Exec(query);
    while (query.Next())
        runs.append({query.Value(0).toString(), query.Value(1).toString()});
    if (query.LastError().isValid())
        throw NoticeStoreError(m_path, query.LastError());
    // What this place's killed runs had claimed is free again once their rows are in.
    TStoreQuery claims(m_db, QStringLiteral("DELETE FROM store_claims WHERE place = ?"));
    claims.Bind(0, m_place);
    Exec(claims);
    return runs;
}

RecoveredRows TNoticeStore::RecoverUnendedRuns() {
    Begin();
    const QList<std::pair<QString, QString>> runs = UnendedRuns();
    RecoveredRows recovered;
    if (runs.isEmpty()) {
        Commit();
        return recovered;
    }
    const TStoreConnection::TBusy busy(m_db);
    TStoreQuery insert(m_db, InsertSql() + QStringLiteral(" ON CONFLICT (notice_key) DO NOTHING"));
    if (!insert.Prepared())
        throw NoticeStoreError(m_path, insert.LastError());
    TStoreQuery ended(m_db,
                      QStringLiteral("UPDATE store_runs SET ended = 1 WHERE result_file = ?"));
    for (const auto &[file, run] : std::as_const(runs)) {
        const int taken = RecoverRun(insert, file, run, recovered);
        if (taken > 0) {
            recovered.Rows += taken;
            recovered.Files << file;
        }
        ended.Bind(0, file);
        Exec(ended);
    }
    recovered.Runs = runs;
    Commit();
    // Their journals are not needed once the rows are in.
    for (const auto &[file, run] : std::as_const(runs))
        QFile::remove(TRowJournal::PathFor(file));
    return recovered;
}

void TNoticeStore::AdoptRuns(const QList<std::pair<QString, QString>> &runs, const QString &run) {
    if (runs.isEmpty())
        return;
    Begin();
    TStoreQuery adopt(m_db, QStringLiteral("UPDATE notices SET first_run = ? "
                                           "WHERE first_run = ? AND first_file = ?"));
    for (const auto &[file, killed] : runs) {
        adopt.Bind(0, NotNull(run));
        adopt.Bind(1, NotNull(killed));
        adopt.Bind(2, NotNull(file));
        Exec(adopt);
    }
}

int TNoticeStore::RecoverRun(TStoreQuery &insert, const QString &file, const QString &run,
                             RecoveredRows &recovered) {
    const QFileInfo info(file);
    ResultFileRows rows;
    // A file that is gone (a run that wrote no row removes it) holds nothing to take in.
    if (info.exists() && !ReadResultFile(file, rows, nullptr))
        recovered.Unreadable << file;
    // The values as the run read them, where its journal has them: the file's are made for the
    // spreadsheet. Only the file's rows count: a row the journal has and the file lacks is in no
    // file, and the next run must collect it.
    QHash<QString, TJournalRow> journal;
    for (const auto &[url, row] : TRowJournal::Read(file).asKeyValueRange())
        journal.insert(Key(url), row);
    // The time the file was last written is the nearest to when its rows were.
    const QString time =
        NoticeStoreTime(info.exists() ? info.lastModified() : QDateTime::currentDateTime());
    int taken = 0;
    for (const NoticeRecord &filed : std::as_const(rows.Rows)) {
        if (filed[NoticeColumn::Url].isEmpty())
            continue; // no notice to know it by
        const QString key = Key(filed[NoticeColumn::Url]);
        const auto read = journal.constFind(key);
        const bool inJournal = read != journal.constEnd();
        const NoticeRecord &row = inJournal ? read->Row : filed;
        insert.Bind(0, key);
        int i = BindValues(insert, 1, row);
        insert.Bind(i++, inJournal ? NotNull(read->Phrase) : QStringLiteral(""));
        insert.Bind(i++, time);
        insert.Bind(i++, time);
        insert.Bind(i++, NotNull(run));
        insert.Bind(i++, file);
        insert.Bind(i++, (inJournal ? read->Recognised : NoticeRecognised(row)) ? 1 : 0);
        insert.Bind(i++, inJournal ? NotNull(TrustedListDate(read->Listed.Updated))
                                   : QStringLiteral(""));
        insert.Bind(i++, inJournal ? NotNull(read->Listed.Status) : QStringLiteral(""));
        Exec(insert);
        taken += insert.RowsAffected() > 0 ? 1 : 0;
    }
    return taken;
}

} // namespace foltrin
