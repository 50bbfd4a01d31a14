/*
 * Turns a JSON description of page markers into a checked TLayout, or into an error text that
 * names the document and the place of the fault. LoadLayout picks a built-in resource or a file,
 * ParseLayout lays that text over its chain of built-in bases while both are still plain JSON, and
 * TLayoutReader then reads the merged object into typed rules. Merging comes before checking, so
 * an override may be partial while the merged result must be complete. Reading stops at the first
 * fault, which travels up as a false or empty result with its text kept in the reader.
 */
#include "scraper/notices/layout.h"

#include "scraper/common/textutil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <initializer_list>
#include <utility>

namespace foltrin {

namespace {

// The spelling of the cleaning steps in a layout document. Steps looks names up here, and its
// error message lists them in this order.
const std::pair<const char *, CleanStep> StepNames[] = {
    {"decodeQuote", CleanStep::DecodeQuote},
    {"stripLineBreaks", CleanStep::StripLineBreaks},
    {"quotesToApostrophes", CleanStep::QuotesToApostrophes},
    {"htmlToText", CleanStep::HtmlToText},
    {"trim", CleanStep::Trim},
    {"collapseBlanks", CleanStep::CollapseBlanks},
    {"splitPurchaseCode", CleanStep::SplitPurchaseCode},
    {"deleteNbsp", CleanStep::DeleteNbsp},
    {"price", CleanStep::Price},
    {"linkTarget", CleanStep::LinkTarget},
    {"quotedName", CleanStep::QuotedName},
};

// The values that a column's "from" may take. Column decides by the source found here which
// further keys it has to read.
const std::pair<const char *, ColumnSource> SourceNames[] = {
    {"none", ColumnSource::None},       {"law", ColumnSource::Law},
    {"url", ColumnSource::Url},         {"page", ColumnSource::Page},
    {"section", ColumnSource::Section}, {"listPrice", ColumnSource::ListPrice},
    {"innKpp", ColumnSource::InnKpp},
};

// Taking the array by reference lets the compiler deduce N, so a new table entry shows up in the
// error texts by itself. SourceNames gives "none, law, url, page, section, listPrice, innKpp".
template <typename T, size_t N> QString NamesOf(const std::pair<const char *, T> (&names)[N]) {
    QStringList list;
    for (const auto &[name, value] : names)
        list << QString::fromLatin1(name);
    return list.join(QStringLiteral(", "));
}

// The leading ":/" makes this a Qt resource path: "classic" becomes ":/layouts/classic.json". It
// serves both for opening the text and as the document name in error messages.
QString BuiltInPath(const QString &name) {
    return QStringLiteral(":/layouts/") + name + QStringLiteral(".json");
}

// Objects merge key by key; the "kinds" list merges by kind name (a new name is appended); any
// other value of the override replaces the base's.
QJsonObject Merge(const QJsonObject &base, const QJsonObject &over);

// The order of the base list is kept and new kinds follow at the end. The search runs over the
// growing result, so a name given twice in the override merges into its own first entry instead of
// becoming a duplicate.
QJsonArray MergeKinds(const QJsonArray &base, const QJsonArray &over) {
    QJsonArray out = base;
    for (const QJsonValue &value : over) {
        const QString name = value.toObject().value(QStringLiteral("kind")).toString();
        bool merged = false;
        // An entry without a name matches nothing and is appended as it stands. It isn't lost:
        // Kinds later refuses it with its index in the list.
        for (qsizetype i = 0; i < out.size() && !name.isEmpty(); ++i) {
            const QJsonObject kind = out[i].toObject();
            if (kind.value(QStringLiteral("kind")).toString() == name && value.isObject()) {
                out[i] = Merge(kind, value.toObject());
                merged = true;
                break;
            }
        }
        if (!merged)
            out.append(value);
    }
    return out;
}

// Works on a copy, so neither argument changes. A base {"start": "a", "end": "b"} under {"end":
// "c"} gives {"start": "a", "end": "c"}. Lists other than "kinds", such as "steps", are replaced
// whole. An override can't delete a key: a null replaces the value and then fails the type check
// of the reader.
QJsonObject Merge(const QJsonObject &base, const QJsonObject &over) {
    QJsonObject out = base;
    for (auto it = over.begin(); it != over.end(); ++it) {
        const QJsonValue mine = out.value(it.key());
        if (mine.isObject() && it->isObject())
            out[it.key()] = Merge(mine.toObject(), it->toObject());
        else if (it.key() == QStringLiteral("kinds") && mine.isArray() && it->isArray())
            out[it.key()] = MergeKinds(mine.toArray(), it->toArray());
        else
            out[it.key()] = *it;
    }
    return out;
}

// Reads a layout document into a TLayout; stops at the first fault and keeps its text.
class TLayoutReader {
  public:
    // The file name goes into the error text alone; the reader opens nothing itself.
    explicit TLayoutReader(QString fileName) : m_file(std::move(fileName)) {}

    // Use one reader per document: nothing clears m_error, so after a failed Read a second one
    // would still report the first fault.
    std::optional<TLayout> Read(const QJsonObject &root);
    const QString &Error() const { return m_error; }

  private:
    // Returns false in every case so that a check can end with "return Fail(...)". The first text
    // wins, which keeps the innermost and most exact message while the callers unwind.
    bool Fail(const QString &key, const QString &problem) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("Разметка страниц ") + m_file + QStringLiteral(": ") + key +
                      QStringLiteral(": ") + problem;
        return false;
    }
    bool OnlyKeys(const QJsonObject &o, const QString &path,
                  std::initializer_list<const char *> keys);
    bool Object(const QJsonObject &o, const QString &path, const char *key, QJsonObject &out);
    bool Text(const QJsonObject &o, const QString &path, const char *key, QString &out,
              bool required = true, bool nonEmpty = false);
    // A list of texts: a required one must have an entry; nonEmpty texts must have a character.
    bool Texts(const QJsonObject &o, const QString &path, const char *key, QStringList &out,
               bool required, bool nonEmpty);
    bool Markers(const QJsonObject &o, const QString &path, TMarkers &out);
    // Calls itself for "orElse", so a column can carry a chain of fallback rules.
    bool Column(const QJsonObject &o, const QString &path, TColumnRule &out);
    bool Steps(const QJsonObject &o, const QString &path, QList<CleanStep> &out);
    // Must run before KindReferences, which looks names up in the list filled here.
    bool Kinds(const QJsonObject &root, const QJsonObject &tables, TLayout &layout);
    // The kinds that unlistedCards and readAs name exist.
    bool KindReferences(const QJsonObject &root, TLayout &layout);
    bool Condition(const QJsonObject &o, const QString &path, std::optional<TColumnCondition> &out);
    bool Table(const QJsonObject &o, const QString &path, TPageTable &table);
    bool Search(const QJsonObject &o, TSearchMarkers &out);
    bool Kind(const QJsonObject &o, const QString &path, const QJsonObject &tables,
              TNoticeKind &out);

    QString m_file;
    QString m_error;
};

// Builds the dotted key path for messages: "search" and "price" give "search.price". An empty path
// stands for the root object, whose keys are shown without a leading dot.
QString Join(const QString &path, const QString &key) {
    return path.isEmpty() ? key : path + u'.' + key;
}

// Refuses keys that the caller doesn't list. Without this a misspelt optional key, say "orelse",
// would be skipped silently and the layout would load without its fallback.
bool TLayoutReader::OnlyKeys(const QJsonObject &o, const QString &path,
                             std::initializer_list<const char *> keys) {
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool known = false;
        for (const char *key : keys)
            known = known || it.key() == QLatin1StringView(key);
        if (!known)
            return Fail(Join(path, it.key()), QStringLiteral("неизвестный ключ"));
    }
    return true;
}

bool TLayoutReader::Object(const QJsonObject &o, const QString &path, const char *key,
                           QJsonObject &out) {
    const QString name = QString::fromLatin1(key);
    const QJsonValue value = o.value(name);
    // A missing key reads as undefined, while a null written in the document is a value of the
    // wrong type, so the two get different messages.
    if (value.isUndefined())
        return Fail(Join(path, name), QStringLiteral("нет ключа"));
    if (!value.isObject())
        return Fail(Join(path, name), QStringLiteral("ожидается объект"));
    out = value.toObject();
    return true;
}

bool TLayoutReader::Text(const QJsonObject &o, const QString &path, const char *key, QString &out,
                         bool required, bool nonEmpty) {
    const QString name = QString::fromLatin1(key);
    const QJsonValue value = o.value(name);
    // An absent optional text is cleared rather than left alone, so out holds no earlier value. A
    // null is not absent and fails below even for an optional key.
    if (value.isUndefined()) {
        out.clear();
        return !required || Fail(Join(path, name), QStringLiteral("нет ключа"));
    }
    if (!value.isString())
        return Fail(Join(path, name), QStringLiteral("ожидается текст"));
    out = value.toString();
    if (nonEmpty && out.isEmpty())
        return Fail(Join(path, name), QStringLiteral("пустой маркер"));
    return true;
}

bool TLayoutReader::Texts(const QJsonObject &o, const QString &path, const char *key,
                          QStringList &out, bool required, bool nonEmpty) {
    const QString name = QString::fromLatin1(key);
    const QJsonValue value = o.value(name);
    out.clear();
    // One test covers a required list that is missing, of another type or empty. Past this point a
    // missing list can only be an optional one, which reads as empty.
    if (required && (!value.isArray() || value.toArray().isEmpty()))
        return Fail(Join(path, name), QStringLiteral("ожидается непустой список"));
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return Fail(Join(path, name), QStringLiteral("ожидается список"));
    const QJsonArray list = value.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].isString() || (nonEmpty && list[i].toString().isEmpty()))
            return Fail(Join(path, name + QStringLiteral("[%1]").arg(i)),
                        nonEmpty ? QStringLiteral("ожидается непустой текст")
                                 : QStringLiteral("ожидается текст"));
        out << list[i].toString();
    }
    return true;
}

bool TLayoutReader::Markers(const QJsonObject &o, const QString &path, TMarkers &out) {
    // A start marker must be there: an empty one is never found, so the value would always be
    // empty. An empty end marker means "to the end of the text".
    return Text(o, path, "start", out.Start, true, true) &&
           Text(o, path, "second", out.Second, false) && Text(o, path, "end", out.End);
}

// Reads one column rule: the source first, since it decides which markers are compulsory, then the
// steps, the condition and the fallback.
bool TLayoutReader::Column(const QJsonObject &o, const QString &path, TColumnRule &out) {
    // The permitted keys are the same for all sources. An override that only turns "from" into
    // "law" therefore stays valid although the base's "start" and "end" are still in the merged
    // object; they are simply not read.
    if (!OnlyKeys(o, path,
                  {"from", "start", "second", "end", "kppStart", "steps", "orElse", "when"}))
        return false;
    QString from;
    if (!Text(o, path, "from", from))
        return false;
    bool known = false;
    for (const auto &[name, source] : SourceNames) {
        if (from == QLatin1StringView(name)) {
            out.From = source;
            known = true;
        }
    }
    if (!known)
        return Fail(Join(path, QStringLiteral("from")),
                    QStringLiteral("неизвестный источник ") + Quoted(from) +
                        QStringLiteral("; возможны: ") + NamesOf(SourceNames));
    // These three sources need cut markers; for the others out.Cut keeps what it had. InnKpp needs
    // a second start marker on top, read just below.
    const bool cut = out.From == ColumnSource::Page || out.From == ColumnSource::Section ||
                     out.From == ColumnSource::InnKpp;
    if (cut && !Markers(o, path, out.Cut))
        return false;
    if (out.From == ColumnSource::InnKpp && !Text(o, path, "kppStart", out.KppStart, true, true))
        return false;

    if (!Steps(o, path, out.Steps) || !Condition(o, path, out.When))
        return false;
    // Cleared first so that a rule object filled before doesn't keep an old fallback.
    out.OrElse.reset();
    if (o.contains(QStringLiteral("orElse"))) {
        QJsonObject other;
        if (!Object(o, path, "orElse", other))
            return false;
        // The fallback is a full rule of its own, with its own source, steps and condition. The
        // recursion ends with the nesting of the JSON, and the path grows with it, as in
        // "columns.x.orElse.from".
        auto rule = std::make_shared<TColumnRule>();
        if (!Column(other, Join(path, QStringLiteral("orElse")), *rule))
            return false;
        out.OrElse = std::move(rule);
    }
    return true;
}

// Keeps the steps in the order of the document and doesn't remove repeats. A missing "steps" key
// gives an empty list.
bool TLayoutReader::Steps(const QJsonObject &o, const QString &path, QList<CleanStep> &out) {
    out.clear();
    const QJsonValue steps = o.value(QStringLiteral("steps"));
    if (!steps.isUndefined() && !steps.isArray())
        return Fail(Join(path, QStringLiteral("steps")), QStringLiteral("ожидается список"));
    // An undefined value converts to an empty array, so the loop is skipped when the key is
    // absent.
    const QJsonArray list = steps.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString key = Join(path, QStringLiteral("steps[%1]").arg(i));
        if (!list[i].isString())
            return Fail(key, QStringLiteral("ожидается текст"));
        const QString name = list[i].toString();
        bool found = false;
        for (const auto &[stepName, step] : StepNames) {
            if (name == QLatin1StringView(stepName)) {
                out << step;
                found = true;
            }
        }
        if (!found)
            return Fail(key, QStringLiteral("неизвестный шаг ") + Quoted(name) +
                                 QStringLiteral("; возможны: ") + NamesOf(StepNames));
    }
    return true;
}

bool TLayoutReader::Condition(const QJsonObject &o, const QString &path,
                              std::optional<TColumnCondition> &out) {
    // An empty optional means that the column has no condition.
    out.reset();
    if (o.contains(QStringLiteral("when"))) {
        QJsonObject when;
        const QString whenPath = Join(path, QStringLiteral("when"));
        TColumnCondition condition;
        // The order matters: Object fills "when" before the other checks read it. The list "in"
        // must have an entry, but an entry may be an empty text, so a condition can name the empty
        // value too.
        if (!Object(o, path, "when", when) ||
            !OnlyKeys(when, whenPath, {"start", "second", "end", "in"}) ||
            !Markers(when, whenPath, condition.Cut) ||
            !Texts(when, whenPath, "in", condition.In, true, false))
            return false;
        out = std::move(condition);
    }
    return true;
}

// Fills a table from its JSON. The section is optional, but the columns must be complete: each of
// the NoticeColumnCount columns needs an object, even if its source is "none".
bool TLayoutReader::Table(const QJsonObject &o, const QString &path, TPageTable &table) {
    QJsonObject section, columns;
    if (!OnlyKeys(o, path, {"section", "columns"}))
        return false;
    // Without a section table.Section stays as the caller passed it. The "end" key must be present
    // when there is a section, though its text may be empty.
    if (o.contains(QStringLiteral("section"))) {
        if (!Object(o, path, "section", section))
            return false;
        const QString sectionPath = Join(path, QStringLiteral("section"));
        if (!OnlyKeys(section, sectionPath, {"start", "end"}) ||
            !Text(section, sectionPath, "start", table.Section.Start, true, true) ||
            !Text(section, sectionPath, "end", table.Section.End))
            return false;
    }
    if (!Object(o, path, "columns", columns))
        return false;
    const QString columnsPath = Join(path, QStringLiteral("columns"));
    // Unknown names are looked for before missing ones. A misspelt column is thus reported under
    // the name the author typed, with the valid names beside it, and not as some other column
    // being absent.
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        NoticeColumn column;
        if (!NoticeColumnOfKey(it.key(), column)) {
            QStringList keys;
            for (int i = 0; i < NoticeColumnCount; ++i)
                keys << NoticeColumnKey(NoticeColumn(i));
            return Fail(Join(columnsPath, it.key()),
                        QStringLiteral("неизвестная колонка; возможны: ") +
                            keys.join(QStringLiteral(", ")));
        }
    }
    // Goes by the enum and not by the document, which is what finds a missing column. The enum
    // value is also the index into table.Columns.
    for (int i = 0; i < NoticeColumnCount; ++i) {
        const QString key = NoticeColumnKey(NoticeColumn(i));
        QJsonObject column;
        // The temporary from toLatin1 lives until the whole condition has been evaluated, so the
        // pointer is valid during the call to Object; don't store it.
        if (!Object(columns, columnsPath, key.toLatin1().constData(), column) ||
            !Column(column, Join(columnsPath, key), table.Columns[size_t(i)]))
            return false;
    }
    return true;
}

bool TLayoutReader::Search(const QJsonObject &o, TSearchMarkers &s) {
    const QString path = QStringLiteral("search");
    if (!OnlyKeys(o, path,
                  {"totalStart", "totalEnd", "noResults", "entryStart", "linkAnchor", "linkStart",
                   "price", "updated", "status", "firstPageTest", "nextPage", "activePage",
                   "nextPageItem", "pageItemEnd", "pageNumberStart", "pageNumberEnd",
                   "listCeiling"}))
        return false;
    const QJsonValue ceiling = o.value(QStringLiteral("listCeiling"));
    // The range is tested before the cast to qint64, so the cast can't overflow, and the limit of
    // 1e9 fits an int. The last test refuses fractions: 2.5 becomes 2, which differs from 2.5.
    // Without the key s.ListCeiling keeps its default.
    if (!ceiling.isUndefined()) {
        if (!ceiling.isDouble() || ceiling.toDouble() < 1 || ceiling.toDouble() > 1e9 ||
            ceiling.toDouble() != double(qint64(ceiling.toDouble())))
            return Fail(Join(path, QStringLiteral("listCeiling")),
                        QStringLiteral("ожидается целое число больше 0"));
        s.ListCeiling = int(ceiling.toDouble());
    }
    // These two marker groups are optional as a whole, but once a group is present its "start" and
    // "end" are required like any others.
    for (const auto &[name, markers] : {std::pair{"updated", &s.Updated}, {"status", &s.Status}}) {
        if (!o.contains(QLatin1StringView(name)))
            continue;
        QJsonObject entry;
        const QString entryPath = Join(path, QLatin1StringView(name));
        if (!Object(o, path, name, entry) ||
            !OnlyKeys(entry, entryPath, {"start", "second", "end"}) ||
            !Markers(entry, entryPath, *markers))
            return false;
    }
    QJsonObject price;
    const QString pricePath = Join(path, QStringLiteral("price"));
    // The chain stops at the first fault, and Object must fill price before the two checks that
    // read it. The texts without the last "true" must be present as keys but may be empty.
    return Text(o, path, "totalStart", s.TotalStart, true, true) &&
           Text(o, path, "totalEnd", s.TotalEnd, true, true) &&
           Text(o, path, "noResults", s.NoResults, true, true) &&
           Text(o, path, "entryStart", s.EntryStart, true, true) &&
           Text(o, path, "linkAnchor", s.LinkAnchor, true, true) &&
           Text(o, path, "linkStart", s.LinkStart, true, true) && Object(o, path, "price", price) &&
           OnlyKeys(price, pricePath, {"start", "second", "end"}) &&
           Markers(price, pricePath, s.Price) &&
           Text(o, path, "firstPageTest", s.FirstPageTest, true, true) &&
           Text(o, path, "nextPage", s.NextPage, true, true) &&
           Text(o, path, "activePage", s.ActivePage, true, true) &&
           Text(o, path, "nextPageItem", s.NextPageItem) &&
           Text(o, path, "pageItemEnd", s.PageItemEnd) &&
           Text(o, path, "pageNumberStart", s.PageNumberStart, true, true) &&
           Text(o, path, "pageNumberEnd", s.PageNumberEnd);
}

// Reads a kind and builds its own full table from the shared one that it names plus its column
// changes. The tables have passed their checks in Read by then.
bool TLayoutReader::Kind(const QJsonObject &o, const QString &path, const QJsonObject &tables,
                         TNoticeKind &k) {
    QJsonObject title, table, columns;
    if (!OnlyKeys(o, path,
                  {"kind", "path", "alsoPaths", "law", "title", "table", "columns", "readAs"}) ||
        !Text(o, path, "path", k.Path, true, true) || !Text(o, path, "law", k.Law) ||
        !Text(o, path, "table", k.TableName, true, true) || !Object(o, path, "title", title))
        return false;
    const QString titlePath = Join(path, QStringLiteral("title"));
    if (!OnlyKeys(title, titlePath, {"start", "second", "end", "trim"}) ||
        !Markers(title, titlePath, k.Title))
        return false;
    const QJsonValue trim = title.value(QStringLiteral("trim"));
    if (!trim.isUndefined() && !trim.isBool())
        return Fail(Join(titlePath, QStringLiteral("trim")),
                    QStringLiteral("ожидается true или false"));
    // An absent "trim" converts to false.
    k.TrimTitle = trim.toBool();

    if (!tables.contains(k.TableName))
        return Fail(Join(path, QStringLiteral("table")),
                    QStringLiteral("нет таблицы ") + Quoted(k.TableName));
    // This is a copy, so the changes merged into it below don't reach other kinds that use the
    // same table.
    table = tables.value(k.TableName).toObject();
    // The kind's columns override the table's entry by entry, so that one changed marker
    // leaves the rest of the column as the table has it.
    if (o.contains(QStringLiteral("columns"))) {
        if (!Object(o, path, "columns", columns))
            return false;
        QJsonObject tableColumns = table.value(QStringLiteral("columns")).toObject();
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            NoticeColumn column;
            const QString key = Join(Join(path, QStringLiteral("columns")), it.key());
            if (!NoticeColumnOfKey(it.key(), column))
                return Fail(key, QStringLiteral("неизвестная колонка"));
            if (!it->isObject())
                return Fail(key, QStringLiteral("ожидается объект"));
            // The merged column is read here for the sake of the message: a fault gets the path of
            // the kind's own column. The rule itself is read again by Table, which overwrites this
            // result with an equal one.
            const QJsonObject merged =
                Merge(tableColumns.value(it.key()).toObject(), it->toObject());
            if (!Column(merged, key, k.Table.Columns[size_t(column)]))
                return false;
        }
        // Puts the same changes into the copied table, since Table reads its columns from JSON and
        // expects the full set.
        tableColumns = Merge(tableColumns, columns);
        table[QStringLiteral("columns")] = tableColumns;
    }
    if (!Table(table, QStringLiteral("tables.") + k.TableName, k.Table))
        return false;

    if (!Texts(o, path, "alsoPaths", k.AlsoPaths, false, true))
        return false;

    // Optional, but a kind that has it must give both texts. Whether the named kind exists can't
    // be told yet, as it may come later in the list; KindReferences checks that at the end.
    if (o.contains(QStringLiteral("readAs"))) {
        QJsonObject readAs;
        const QString readAsPath = Join(path, QStringLiteral("readAs"));
        if (!Object(o, path, "readAs", readAs) || !OnlyKeys(readAs, readAsPath, {"kind", "when"}) ||
            !Text(readAs, readAsPath, "kind", k.ReadAs, true, true) ||
            !Text(readAs, readAsPath, "when", k.ReadAsWhen, true, true))
            return false;
    }
    return true;
}

// "description" is accepted and not read, and "base" has been dealt with by ParseLayout before
// this call.
std::optional<TLayout> TLayoutReader::Read(const QJsonObject &root) {
    TLayout layout;
    QJsonObject search, tables;
    if (!OnlyKeys(
            root, QString(),
            {"description", "base", "priceRemove", "search", "tables", "kinds", "unlistedCards"}) ||
        !Object(root, QString(), "search", search) || !Search(search, layout.Search) ||
        !Object(root, QString(), "tables", tables) ||
        !Texts(root, QString(), "priceRemove", layout.PriceRemove, false, true))
        return std::nullopt;

    // Every table on its own first, so that a fault in a table is named there and not in the
    // first kind that uses it.
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        // This result is thrown away. Kind starts again from the JSON because its overrides merge
        // there, and the pass also checks tables that no kind uses.
        TPageTable table;
        const QString path = QStringLiteral("tables.") + it.key();
        if (!it->isObject()) {
            Fail(path, QStringLiteral("ожидается объект"));
            return std::nullopt;
        }
        if (!Table(it->toObject(), path, table))
            return std::nullopt;
    }
    if (!Kinds(root, tables, layout) || !KindReferences(root, layout))
        return std::nullopt;
    return layout;
}

bool TLayoutReader::Kinds(const QJsonObject &root, const QJsonObject &tables, TLayout &layout) {
    const QJsonValue kinds = root.value(QStringLiteral("kinds"));
    if (!kinds.isArray())
        return Fail(QStringLiteral("kinds"), kinds.isUndefined()
                                                 ? QStringLiteral("нет ключа")
                                                 : QStringLiteral("ожидается список"));
    const QJsonArray list = kinds.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Faults are named by index until the name is known, and by name from then on: "kinds[0]"
        // becomes "kinds[zk44]".
        QString path = QStringLiteral("kinds[%1]").arg(i);
        if (!list[i].isObject())
            return Fail(path, QStringLiteral("ожидается объект"));
        const QJsonObject o = list[i].toObject();
        TNoticeKind kind;
        if (!Text(o, path, "kind", kind.Name, true, true))
            return false;
        path = QStringLiteral("kinds[") + kind.Name + u']';
        // Looks among the kinds read so far, so the second of two equal names is the one refused.
        // KindNamed returns the first match, and a later duplicate could not be reached through
        // it.
        if (layout.KindNamed(kind.Name))
            return Fail(path, QStringLiteral("такой вид уже есть"));
        if (!Kind(o, path, tables, kind))
            return false;
        layout.Kinds << kind;
    }
    return true;
}

bool TLayoutReader::KindReferences(const QJsonObject &root, TLayout &layout) {
    if (root.contains(QStringLiteral("unlistedCards"))) {
        if (!Text(root, QString(), "unlistedCards", layout.UnlistedCards, true, true))
            return false;
        if (!layout.KindNamed(layout.UnlistedCards))
            return Fail(QStringLiteral("unlistedCards"),
                        QStringLiteral("нет вида ") + Quoted(layout.UnlistedCards));
    }
    // Runs over the finished list, so a kind may refer to one that stands after it.
    for (const TNoticeKind &kind : std::as_const(layout.Kinds)) {
        if (!kind.ReadAs.isEmpty() && !layout.KindNamed(kind.ReadAs))
            return Fail(QStringLiteral("kinds[") + kind.Name + QStringLiteral("].readAs.kind"),
                        QStringLiteral("нет вида ") + Quoted(kind.ReadAs));
    }
    return true;
}

// Sets error only when it returns nothing, so a caller can hand in the error field of its result
// directly.
std::optional<QJsonObject> ParseObject(const QByteArray &json, const QString &fileName,
                                       QString &error) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        const int line = int(json.left(parse.offset).count('\n')) + 1;
        error = QStringLiteral("Разметка страниц ") + fileName + QStringLiteral(": строка ") +
                QString::number(line) + QStringLiteral(": ошибка JSON: ") + parse.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = QStringLiteral("Разметка страниц ") + fileName +
                QStringLiteral(": ожидается объект JSON");
        return std::nullopt;
    }
    return document.object();
}

QByteArray BuiltInText(const QString &name) {
    QFile file(BuiltInPath(name));
    // Built-in names come from BuiltInLayoutNames, so a missing resource is a fault of the build
    // and not of the user's input; qFatal ends the program.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("built-in layout %s is missing from the resources", qPrintable(name));
    return file.readAll();
}

QString ChoicesText() {
    return BuiltInLayoutNames().join(QStringLiteral(", ")) +
           QStringLiteral(" или путь к файлу разметки");
}

} // namespace

// Compares names exactly, with case. The pointer leads into Kinds: it is null for an unknown name
// and must not be kept across a change of the list.
const TNoticeKind *TLayout::KindNamed(const QString &name) const {
    for (const TNoticeKind &kind : Kinds) {
        if (kind.Name == name)
            return &kind;
    }
    return nullptr;
}

// A name added here needs a resource of the same name under ":/layouts/", or BuiltInText ends the
// program when it is chosen.
QStringList BuiltInLayoutNames() {
    return {QStringLiteral("classic"), QStringLiteral("2026")};
}

// Either Layout or Error is set on return. fileName serves messages and the layout's name; nothing
// is opened under it.
TLayoutLoad ParseLayout(const QByteArray &json, const QString &fileName) {
    TLayoutLoad load;
    std::optional<QJsonObject> root = ParseObject(json, fileName, load.Error);
    if (!root)
        return load;
    // A base may have a base of its own (2026 is classic with changes); only built-in layouts
    // can be bases, and none of them names itself, so this ends.
    for (QJsonValue base = root->value(QStringLiteral("base")); !base.isUndefined();) {
        if (!base.isString() || !BuiltInLayoutNames().contains(base.toString())) {
            load.Error = QStringLiteral("Разметка страниц ") + fileName +
                         QStringLiteral(": base: неизвестная встроенная разметка ") +
                         Quoted(base.toVariant().toString()) + QStringLiteral("; возможны: ") +
                         BuiltInLayoutNames().join(QStringLiteral(", "));
            return load;
        }
        // Shares load.Error, so a fault in the JSON of a base is reported under the resource path
        // of that base and not under fileName.
        const std::optional<QJsonObject> builtIn =
            ParseObject(BuiltInText(base.toString()), BuiltInPath(base.toString()), load.Error);
        if (!builtIn)
            return load;
        base = builtIn->value(QStringLiteral("base"));
        root->remove(QStringLiteral("base"));
        // The text gathered so far is the override, so the layer nearest to the user wins. For a
        // file based on "2026" the first round puts 2026 under it, the second puts classic under
        // both, and classic's missing "base" ends the loop.
        root = Merge(*builtIn, *root);
    }
    // The reader sees the merged document, so a fault is reported under fileName even if the value
    // came from a base.
    TLayoutReader reader(fileName);
    load.Layout = reader.Read(*root);
    if (load.Layout)
        load.Layout->Name = fileName;
    else
        load.Error = reader.Error();
    return load;
}

TLayoutLoad LoadLayout(const QString &choice) {
    // Today's portal by default; the old markup stays available by name.
    const QString name = choice.isEmpty() ? QStringLiteral("2026") : choice;
    // Built-in names go before files: a file called "2026" in the working directory is reached as
    // "./2026".
    if (BuiltInLayoutNames().contains(name)) {
        TLayoutLoad load = ParseLayout(BuiltInText(name), BuiltInPath(name));
        // Replaces the resource path that ParseLayout set with the short name the user can type.
        if (load.Layout)
            load.Layout->Name = name;
        return load;
    }
    TLayoutLoad load;
    QFile file(name);
    // A directory is not a file either and gets the same message, which lists the possible
    // choices. Failing to open an existing file is reported separately with the system's reason.
    if (!QFileInfo(name).isFile()) {
        load.Error = QStringLiteral("Разметка страниц ") + Quoted(name) +
                     QStringLiteral(" не найдена: нет такой встроенной разметки и нет такого "
                                    "файла. Возможны: ") +
                     ChoicesText();
        return load;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        load.Error = QStringLiteral("Не удалось прочитать файл разметки ") + name +
                     QStringLiteral(": ") + file.errorString();
        return load;
    }
    return ParseLayout(file.readAll(), name);
}

const TLayout &ClassicLayout() {
    // Loaded on the first call and kept until the program ends, so the reference and pointers from
    // its KindNamed stay valid. The initialisation of a local static is thread-safe in C++.
    static const TLayout classic = [] {
        TLayoutLoad load = LoadLayout(QStringLiteral("classic"));
        if (!load.Layout)
            qFatal("%s", qPrintable(load.Error));
        return *load.Layout;
    }();
    return classic;
}

} // namespace foltrin
