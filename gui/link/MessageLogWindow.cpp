/*
 * A separate top-level window that mirrors the shared message log in a read-only, unwrapped text
 * box, with buttons to copy and to hide. Refresh redraws only when the log's revision has moved
 * on. If the view was at the bottom, it stays there. showEvent refreshes, so the window shows the
 * current lines when it is reopened. Open also scrolls to the newest line.
 */
#include "gui/link/MessageLogWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zeb7::gui {

TMessageLogWindow::TMessageLogWindow(const zeb7::TMessageLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log) {
  setObjectName("MessageLogWindow");
  setWindowTitle("Messages");
  resize(640, 320);
  auto* lay = new QVBoxLayout(this);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The block limit follows the log's own line cap, with one block to spare.
  Memo->setMaximumBlockCount(static_cast<int>(zeb7::TMessageLog::kMaxLines) + 1);
  lay->addWidget(Memo, 1);
  auto* buttons = new QHBoxLayout;
  CopyButton = new QPushButton("&Copy", this);
  CopyButton->setObjectName("CopyButton");
  CopyButton->setToolTip("Copy every line to the clipboard");
  CloseButton = new QPushButton("Close", this);
  CloseButton->setObjectName("CloseButton");
  buttons->addStretch();
  buttons->addWidget(CopyButton);
  buttons->addWidget(CloseButton);
  lay->addLayout(buttons);
  connect(CopyButton, &QPushButton::clicked, this, [this] {
    // The selection when there is one, else everything.
    const QString sel = Memo->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
    QApplication::clipboard()->setText(sel.isEmpty() ? Memo->toPlainText() : sel);
  });
  connect(CloseButton, &QPushButton::clicked, this, &QWidget::hide);
}

void TMessageLogWindow::Refresh() {
  const uint64_t rev = log_.Revision();
  // shownRevision_ starts with all bits set, so the first Refresh redraws.
  if (rev == shownRevision_) return;
  shownRevision_ = rev;
  QScrollBar* bar = Memo->verticalScrollBar();
  // Read before setPlainText resets the scroll position. The view jumps to the new end only if it
  // was already there, so someone reading older lines is not pulled away.
  const bool atEnd = bar->value() >= bar->maximum();
  Memo->setPlainText(QString::fromStdString(log_.Text()).trimmed());
  if (atEnd) bar->setValue(bar->maximum());
}

void TMessageLogWindow::Open() {
  show();
  raise();
  activateWindow();
  Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

void TMessageLogWindow::showEvent(QShowEvent* e) {
  Refresh();
  QWidget::showEvent(e);
}

}  // namespace zeb7::gui
