#include "app/phrasememo.h"

#include <QMimeData>

namespace foltrin {

void TPhraseMemo::insertFromMimeData(const QMimeData *source) {
    if (isReadOnly() || !source || !source->hasText())
        return;
    const QString text = source->text();
    if (text.isEmpty())
        return;
    // As typed: a phrase list has no formatting to keep.
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace foltrin
