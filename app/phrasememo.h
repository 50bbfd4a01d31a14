#pragma once
// TPhraseMemo: the phrase list's memo. It pastes plain text only, and nothing at all when what is
// offered holds no text: Qt 6.4's own paste dies on an empty offer (X11's selection after a
// middle-click with nothing selected, an emptied clipboard), and it would take the whole window
// and the phrases typed since the start with it.

#include <QPlainTextEdit>

namespace foltrin {

class TPhraseMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    // Every paste ends here: Ctrl+V, the context menu, a drop, and the middle-click, for which
    // the text control has already put the cursor where the click was.
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace foltrin
