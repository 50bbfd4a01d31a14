#include "scraper/store/noticestore.h"

#include "scraper/common/runerror.h"
#include "scraper/output/celltypes.h"
#include "scraper/store/resultreader.h"
#include "scraper/store/seenstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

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
QString ChangeKind(NoticeColumn column) {
    switch (column) {
    case NoticeColumn::Deadline:
        return QStringLiteral("deadline");
    case NoticeColumn::Price:
        return QStringLiteral("price");
    default:
        return QStringLiteral("other");
    }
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
    if (location.OnServer()) {
        m_path = ShownStoreLocation(location);
        QString error;
        if (!m_db.OpenServer(location, &error))
            throw RunError(QStringLiteral("Не удалось подключиться к базе собранных заявок: ") +
                           error);
        QSqlDatabase db = m_db.Database();
        if (MigrateStore(db, &error) < 0) {
            db = QSqlDatabase();
            m_db.Close();
            throw RunError(QStringLiteral("Не удалось открыть базу собранных заявок ") + m_path +
                           QStringLiteral(": ") + error);
        }
        m_open = true;
        return;
    }
    const QString &path = location.LocalPath;
    m_path = path;
    QSqlDatabase db;
    const auto fail = [&](const QString &what, const QString &reason) {
        const RunError failure(QStringLiteral("Не удалось ") + what +
                               QStringLiteral(" базу собранных заявок ") + path +
                               QStringLiteral(": ") + reason);
        db = QSqlDatabase();
        m_db.Close();
        return failure;
    };
    if (QString reason; !m_db.OpenFile(path, QString(), &reason))
        throw fail(QStringLiteral("открыть"), reason);
    db = m_db.Database();
    // SQLite reads a file lazily: only the first statement finds out it is no database.
    // Write-ahead logging without a sync per commit: what was committed survives the program's
    // end in any case, and a run's rows that a power cut takes from the store are taken in again
    // from its result file.
    {
        QSqlQuery query(db);
        for (const QString &statement : {QStringLiteral("PRAGMA journal_mode=WAL"),
                                         QStringLiteral("PRAGMA synchronous=NORMAL")}) {
            if (!query.exec(statement)) {
                const QSqlError error = query.lastError();
                query = QSqlQuery();
                throw fail(QStringLiteral("прочитать"), SqlErrorReason(error));
            }
        }
    }
    const QString seenPath = QFileInfo(path).absoluteDir().filePath(QStringLiteral("seen.sqlite"));
    int migrated = 0;
    const auto takeSeen = [&](QSqlDatabase &store, QString *error) {
        if (!QFileInfo::exists(seenPath))
            return true;
        try {
            TSeenStore seen;
            seen.Open(seenPath);
            const QList<TSeenRow> rows = seen.Notices();
            QSqlQuery insert(store);
            if (!insert.prepare(
                    QStringLiteral("INSERT INTO notices (notice_key, number, title, search_text, "
                                   "first_seen, last_seen) VALUES (?, ?, ?, ?, ?, ?) "
                                   "ON CONFLICT (notice_key) DO NOTHING")))
                throw NoticeStoreError(path, insert.lastError());
            for (const TSeenRow &row : rows) {
                insert.bindValue(0, row.Key);
                insert.bindValue(1, NotNull(row.Number));
                insert.bindValue(2, NotNull(row.Title));
                insert.bindValue(3, (row.Number + u' ' + row.Title + u' ').toLower());
                insert.bindValue(4, row.FirstSeen);
                insert.bindValue(5, row.LastSeen);
                if (!insert.exec())
                    throw NoticeStoreError(path, insert.lastError());
            }
            migrated = int(rows.size());
        } catch (const RunError &e) {
            *error =
                e.Message() + QStringLiteral("; заявки из него не перенесены. Если они не нужны, "
                                             "переименуйте или удалите этот файл");
            return false;
        }
        return true;
    };
    QString error;
    if (MigrateStore(db, &error, takeSeen) < 0)
        throw fail(QStringLiteral("открыть"), error);
    m_migrated = migrated;
    m_open = true;
}

void TNoticeStore::Close() {
    if (!m_db.IsOpen())
        return;
    m_find.reset();
    m_known.reset();
    m_insert.reset();
    m_takeValues.reset();
    m_touch.reset();
    m_edition.reset();
    m_newEdition.reset();
    m_change.reset();
    m_noteListed.reset();
    m_claim.reset();
    m_claimer.reset();
    m_takeClaim.reset();
    m_dropClaim.reset();
    m_unview.reset();
    try {
        Commit();
    } catch (const RunError &) {
        // Closing never throws; what could not be committed is lost with the transaction.
    }
    m_db.Close();
    m_open = false;
}

TStoreQuery &TNoticeStore::Prepared(std::unique_ptr<TStoreQuery> &query, QString (*sql)()) {
    if (!query) {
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
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        throw NoticeStoreError(m_path, error);
    }
}

void TNoticeStore::CheckWritable() {
    Commit();
    Begin();
    QSqlDatabase db = m_db.Database();
    QSqlQuery probe(db);
    const bool written =
        probe.exec(QStringLiteral("UPDATE store_version SET version = version + 0"));
    const QSqlError error = probe.lastError();
    probe = QSqlQuery();
    m_inTransaction = false;
    db.rollback();
    if (!written)
        throw NoticeStoreError(m_path, error);
}

std::optional<StoredNotice> TNoticeStore::Find(const QString &url) const {
    if (!m_open)
        throw NotOpen();
    QSqlQuery query(m_db.Database());
    query.prepare(QStringLiteral("SELECT ") + ValueColumns() +
                  QStringLiteral(", price_value, placed_on, deadline_at, search_text, phrases, "
                                 "first_seen, last_seen, first_run, first_file, recognised, mark, "
                                 "list_updated, list_status, edition, changed_at, changes, "
                                 "change_note FROM notices WHERE notice_key = ?"));
    query.addBindValue(Key(url));
    if (!query.exec())
        throw NoticeStoreError(m_path, query.lastError());
    if (!query.next())
        return std::nullopt;
    StoredNotice notice;
    int c = 0;
    for (; c < NoticeColumnCount; ++c)
        notice.Row.Values[size_t(c)] = query.value(c).toString();
    if (!query.isNull(c))
        notice.Typed.Price = query.value(c).toDouble();
    notice.Typed.PlacedOn = query.value(++c).toString();
    notice.Typed.DeadlineAt = query.value(++c).toString();
    notice.Typed.SearchText = query.value(++c).toString();
    notice.Phrases = query.value(++c).toString().split(u'\n', Qt::SkipEmptyParts);
    notice.FirstSeen = QDateTime::fromString(query.value(++c).toString(), Qt::ISODateWithMs);
    notice.LastSeen = QDateTime::fromString(query.value(++c).toString(), Qt::ISODateWithMs);
    notice.FirstRun = query.value(++c).toString();
    notice.FirstFile = query.value(++c).toString();
    notice.Recognised = query.value(++c).toInt() != 0;
    notice.Mark = NoticeMark(query.value(++c).toInt());
    notice.Listed.Updated = query.value(++c).toString();
    notice.Listed.Status = query.value(++c).toString();
    notice.Edition = query.value(++c).toInt();
    notice.ChangedAt = query.value(++c).toString();
    notice.Changes = query.value(++c).toString();
    notice.ChangeNote = query.value(++c).toString();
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
        *listUpdated = found ? query.Value(1).toString() : QString();
    query.Finish();
    return known;
}

void TNoticeStore::NoteListUpdated(const QString &url, const QString &updated) {
    Begin();
    TStoreQuery &query = Prepared(m_noteListed, [] {
        return QStringLiteral("UPDATE notices SET list_updated = ? "
                              "WHERE notice_key = ? AND list_updated < ?");
    });
    query.Bind(0, updated);
    query.Bind(1, Key(url));
    query.Bind(2, updated);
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
        insert.Bind(i++, NotNull(listed.Updated));
        insert.Bind(i++, NotNull(listed.Status));
        Exec(insert);
        // None: it is known (on a server, a run elsewhere may have added it since the look).
        known = insert.RowsAffected() == 0;
        if (known && !Found(key).IsValid())
            throw NoticeStoreError(m_path, m_find->LastError());
    }
    m_lastKnown = known;
    if (known)
        outcome = RecordKnown(*m_find, key, row, phrase, recognised, run, file, time, listed);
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

RecordOutcome TNoticeStore::RecordKnown(TStoreQuery &find, const QString &key,
                                        const NoticeRecord &row, const QString &phrase,
                                        bool recognised, const QString &run, const QString &file,
                                        const QString &time, const ListEntryFacts &listed) {
    RecordOutcome outcome;
    outcome.What = RecordOutcome::Known;
    constexpr int Values = 9;
    const bool storedRecognised = find.Value(0).toInt() != 0;
    const QString phrases = WithPhrase(find.Value(1).toString(), phrase);
    const QString storedUpdated = find.Value(2).toString();
    const QString storedStatus = find.Value(3).toString();
    const int storedEdition = find.Value(4).toInt();
    const NoticeMark mark = NoticeMark(find.Value(5).toInt());
    const QString storedChanges = find.Value(6).toString();
    const QString storedNote = find.Value(7).toString();
    const QString storedSeen = find.Value(8).toString();
    const int urlAt = Values + int(NoticeColumn::Url);
    const bool emptyValues = find.Value(urlAt).toString().isEmpty();
    // The values are read only where they are compared.
    NoticeRecord stored;
    if (!emptyValues && storedRecognised && recognised)
        for (int c = 0; c < NoticeColumnCount; ++c)
            stored.Values[size_t(c)] = find.Value(Values + c).toString();
    find.Finish();
    // The list's latest date, and its stage where it showed one.
    const QString updated = qMax(storedUpdated, NotNull(listed.Updated));
    const QString status = listed.Status.isEmpty() ? storedStatus : listed.Status;
    outcome.Edition = storedEdition;
    if (emptyValues || !storedRecognised) {
        TStoreQuery &take = Prepared(m_takeValues, [] {
            return QStringLiteral("UPDATE notices SET ") + ValueColumns(QStringLiteral(" = ?")) +
                   QStringLiteral(", price_value = ?, placed_on = ?, deadline_at = ?, "
                                  "search_text = ?, recognised = ?, phrases = ?, last_seen = ?, "
                                  "list_updated = ?, list_status = ?, "
                                  "first_run = CASE WHEN first_run = '' THEN ? ELSE first_run "
                                  "END, first_file = CASE WHEN first_file = '' THEN ? "
                                  "ELSE first_file END WHERE notice_key = ?");
        });
        int t = BindValues(take, 0, row);
        take.Bind(t++, recognised ? 1 : 0);
        take.Bind(t++, phrases);
        take.Bind(t++, time);
        take.Bind(t++, updated);
        take.Bind(t++, status);
        take.Bind(t++, NotNull(run));
        take.Bind(t++, NotNull(file));
        take.Bind(t++, key);
        Exec(take);
        // The values the layout could not read were no edition: they are replaced.
        return outcome;
    }
    // What changed: a page the layout could not read this time changes nothing, a URL on another
    // host is the same notice, and a stage the list did not show is no news.
    struct Change {
        QString Kind, Name, Shown, From, To;
    };
    QList<Change> changes;
    if (recognised) {
        for (int c = 0; c < NoticeColumnCount; ++c) {
            const NoticeColumn column = NoticeColumn(c);
            if (column == NoticeColumn::Url || row[column] == stored[column])
                continue;
            const QString kind = ChangeKind(column);
            changes.append({kind, NoticeStoreColumn(column),
                            kind == QStringLiteral("other")
                                ? NoticeColumnHeaders()[size_t(c)].toLower()
                                : ChangeWords(kind),
                            stored[column], NotNull(row[column])});
        }
        if (!storedStatus.isEmpty() && !listed.Status.isEmpty() && listed.Status != storedStatus)
            changes.append({QStringLiteral("status"), QStringLiteral("list_status"),
                            ChangeWords(QStringLiteral("status")), storedStatus, listed.Status});
    }
    if (changes.isEmpty()) {
        TStoreQuery &touch = Prepared(m_touch, [] {
            return QStringLiteral("UPDATE notices SET phrases = ?, last_seen = ?, "
                                  "list_updated = ?, list_status = ? "
                                  "WHERE notice_key = ?");
        });
        touch.Bind(0, phrases);
        touch.Bind(1, time);
        touch.Bind(2, updated);
        touch.Bind(3, status);
        touch.Bind(4, key);
        Exec(touch);
        return outcome;
    }
    // A new edition. What changed is gathered until the user opens the notice: one who has
    // not seen the last change learns of both.
    const int edition = storedEdition + 1;
    QStringList kinds =
        mark == NoticeMark::Viewed ? QStringList() : storedChanges.split(u',', Qt::SkipEmptyParts);
    QStringList note = mark == NoticeMark::Viewed || storedNote.isEmpty() ? QStringList()
                                                                          : QStringList{storedNote};
    // The edition date of the page itself moves with every edition: alone, it is "other".
    const bool onlyItsDate =
        changes.size() == 1 && changes[0].Name == NoticeStoreColumn(NoticeColumn::Updated);
    for (const Change &change : std::as_const(changes)) {
        if (change.Name == NoticeStoreColumn(NoticeColumn::Updated) && !onlyItsDate)
            continue;
        if (!kinds.contains(change.Kind))
            kinds << change.Kind;
        if (!outcome.Changes.contains(change.Kind))
            outcome.Changes << change.Kind;
        note << NoteLine(change.Shown, change.From, change.To);
    }
    // The order managers read them in.
    QStringList ordered, thisEdition;
    for (const QString &kind : ChangeKinds()) {
        if (kinds.contains(kind))
            ordered << kind;
        if (outcome.Changes.contains(kind))
            thisEdition << kind;
    }
    outcome.Changes = thisEdition;
    TStoreQuery &update = Prepared(m_newEdition, [] {
        return QStringLiteral("UPDATE notices SET ") + ValueColumns(QStringLiteral(" = ?")) +
               QStringLiteral(", price_value = ?, placed_on = ?, deadline_at = ?, search_text = ?, "
                              "phrases = ?, last_seen = ?, list_updated = ?, list_status = ?, "
                              "edition = ?, mark = ?, changed_at = ?, changes = ?, change_note = ? "
                              "WHERE notice_key = ?");
    });
    int u = BindValues(update, 0, row);
    update.Bind(u++, phrases);
    update.Bind(u++, time);
    update.Bind(u++, updated);
    update.Bind(u++, status);
    update.Bind(u++, edition);
    // News to whoever had opened it; a hidden notice stays hidden.
    update.Bind(u++, int(mark == NoticeMark::Viewed ? NoticeMark::New : mark));
    update.Bind(u++, time);
    update.Bind(u++, ordered.join(u','));
    update.Bind(u++, note.join(u'\n'));
    update.Bind(u++, key);
    Exec(update);
    // Each person's own "viewed" goes too; their "hidden" stays.
    TStoreQuery &unview = Prepared(m_unview, [] {
        return QStringLiteral("DELETE FROM notice_marks WHERE notice_key = ? AND user_mark = ?");
    });
    unview.Bind(0, key);
    unview.Bind(1, int(NoticeMark::Viewed));
    Exec(unview);
    // The edition it replaces, when it was the first, and the new one.
    TStoreQuery &editionRow = Prepared(m_edition, EditionSql);
    if (storedEdition == 1) {
        BindEdition(editionRow, key, 1, storedSeen, stored, {storedUpdated, storedStatus});
        Exec(editionRow);
    }
    BindEdition(editionRow, key, edition, time, row, {updated, status});
    Exec(editionRow);
    TStoreQuery &changeRow = Prepared(m_change, [] {
        return QStringLiteral("INSERT INTO notice_changes (notice_key, edition, changed_at, "
                              "what, value_name, old_value, new_value) VALUES "
                              "(?, ?, ?, ?, ?, ?, ?) ON CONFLICT (notice_key, edition, "
                              "value_name) DO NOTHING");
    });
    for (const Change &change : std::as_const(changes)) {
        changeRow.Bind(0, key);
        changeRow.Bind(1, edition);
        changeRow.Bind(2, time);
        changeRow.Bind(3, change.Kind);
        changeRow.Bind(4, change.Name);
        changeRow.Bind(5, change.From);
        changeRow.Bind(6, change.To);
        Exec(changeRow);
    }
    outcome.What = RecordOutcome::Changed;
    outcome.Edition = edition;
    return outcome;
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
    const QString key = Key(url);
    const QString now = NoticeStoreTime(QDateTime::currentDateTime());
    bool won = false;
    // A claim that is gone between the two statements was given up by its run: once more.
    for (int attempt = 0; attempt < 3 && !won; ++attempt) {
        TStoreQuery &claim = Prepared(m_claim, [] {
            return QStringLiteral("INSERT INTO store_claims (notice_key, place, "
                                  "result_file, claimed_at) VALUES (?, ?, ?, ?) "
                                  "ON CONFLICT (notice_key) DO NOTHING");
        });
        claim.Bind(0, key);
        claim.Bind(1, m_place);
        claim.Bind(2, m_runFile);
        claim.Bind(3, now);
        Exec(claim);
        if (claim.RowsAffected() > 0) {
            won = true;
            break;
        }
        TStoreQuery &claimer = Prepared(m_claimer, [] {
            return QStringLiteral(
                "SELECT place, result_file FROM store_claims WHERE notice_key = ?");
        });
        claimer.Bind(0, key);
        Exec(claimer);
        if (!claimer.Next())
            continue;
        const QString place = claimer.Value(0).toString();
        const QString file = claimer.Value(1).toString();
        claimer.Finish();
        if (place != m_place)
            return ClaimResult::ClaimedElsewhere;
        // This run's own claim, or one a killed run of this place left: no run of this place
        // but this one is under way (the program folder's lock).
        if (file != m_runFile) {
            TStoreQuery &take = Prepared(m_takeClaim, [] {
                return QStringLiteral("UPDATE store_claims SET result_file = ?, "
                                      "claimed_at = ? WHERE notice_key = ? AND place = ?");
            });
            take.Bind(0, m_runFile);
            take.Bind(1, now);
            take.Bind(2, key);
            take.Bind(3, m_place);
            Exec(take);
        }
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

void TNoticeStore::StartRun(const QString &run, const QString &file, const QDateTime &when) {
    Begin();
    m_runFile = NotNull(file);
    QSqlQuery query(m_db.Database());
    query.prepare(
        QStringLiteral("INSERT INTO store_runs (result_file, run_name, started_at, ended, place) "
                       "VALUES (?, ?, ?, 0, ?) "
                       "ON CONFLICT (result_file) DO UPDATE SET run_name = excluded.run_name, "
                       "started_at = excluded.started_at, ended = 0, place = excluded.place"));
    query.addBindValue(NotNull(file));
    query.addBindValue(NotNull(run));
    query.addBindValue(NoticeStoreTime(when));
    query.addBindValue(m_place);
    Exec(query);
    // On disk before the run's first row.
    Commit();
}

void TNoticeStore::EndRun(const QString &file) {
    Begin();
    QSqlQuery query(m_db.Database());
    query.prepare(QStringLiteral("UPDATE store_runs SET ended = 1 WHERE result_file = ?"));
    query.addBindValue(NotNull(file));
    Exec(query);
    QSqlQuery claims(m_db.Database());
    claims.prepare(QStringLiteral("DELETE FROM store_claims WHERE place = ? AND result_file = ?"));
    claims.addBindValue(m_place);
    claims.addBindValue(NotNull(file));
    Exec(claims);
    Commit();
}

RecoveredRows TNoticeStore::RecoverUnendedRuns() {
    Begin();
    QSqlDatabase db = m_db.Database();
    QList<std::pair<QString, QString>> runs; // file, run
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Runs of other places may be under way: their files are no leftovers of ours.
        query.prepare(QStringLiteral("SELECT result_file, run_name FROM store_runs "
                                     "WHERE ended = 0 AND (place = ? OR place = '') "
                                     "ORDER BY started_at"));
        query.addBindValue(m_place);
        Exec(query);
        while (query.next())
            runs.append({query.value(0).toString(), query.value(1).toString()});
    }
    RecoveredRows recovered;
    {
        // What this place's killed runs had claimed is free again once their rows are in.
        QSqlQuery claims(db);
        claims.prepare(QStringLiteral("DELETE FROM store_claims WHERE place = ?"));
        claims.addBindValue(m_place);
        Exec(claims);
    }
    if (runs.isEmpty()) {
        Commit();
        return recovered;
    }
    TStoreQuery insert(m_db, InsertSql() + QStringLiteral(" ON CONFLICT (notice_key) DO NOTHING"));
    if (!insert.Prepared())
        throw NoticeStoreError(m_path, insert.LastError());
    QSqlQuery ended(db);
    if (!ended.prepare(QStringLiteral("UPDATE store_runs SET ended = 1 WHERE result_file = ?")))
        throw NoticeStoreError(m_path, ended.lastError());
    for (const auto &[file, run] : std::as_const(runs)) {
        const QFileInfo info(file);
        ResultFileRows rows;
        // A file that is gone (a run that wrote no row removes it) holds nothing to take in.
        if (info.exists() && !ReadResultFile(file, rows, nullptr))
            recovered.Unreadable << file;
        // The time the file was last written is the nearest to when its rows were.
        const QString time =
            NoticeStoreTime(info.exists() ? info.lastModified() : QDateTime::currentDateTime());
        int taken = 0;
        for (const NoticeRecord &row : std::as_const(rows.Rows)) {
            if (row[NoticeColumn::Url].isEmpty())
                continue; // no notice to know it by
            insert.Bind(0, Key(row[NoticeColumn::Url]));
            int i = BindValues(insert, 1, row);
            insert.Bind(i++, QStringLiteral(""));
            insert.Bind(i++, time);
            insert.Bind(i++, time);
            insert.Bind(i++, NotNull(run));
            insert.Bind(i++, file);
            insert.Bind(i++, NoticeRecognised(row) ? 1 : 0);
            insert.Bind(i++, QStringLiteral(""));
            insert.Bind(i++, QStringLiteral(""));
            Exec(insert);
            taken += insert.RowsAffected() > 0 ? 1 : 0;
        }
        if (taken > 0) {
            recovered.Rows += taken;
            recovered.Files << file;
        }
        ended.bindValue(0, file);
        Exec(ended);
    }
    Commit();
    return recovered;
}

} // namespace foltrin
