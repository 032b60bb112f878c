#pragma once
// The user manual (Markdown files, share/doc/zeb7/manual) in a window of its
// own, opened at the chapter of the window the user is working in (F1), at a
// help topic (the oscillogram window's "&Hilfe" is topic 300), or at its
// contents (the About box).
#include <QString>
#include <QWidget>

class QTextBrowser;
class QToolButton;
class QLabel;

namespace zeb7::gui {

// The chapter file (e.g. "oscilloscope.md") that tells about a window, by the
// window's object name; "index.md" for windows the manual has no chapter for.
QString ChapterOfWindow(const QString& objectName);
// The chapter of a help topic number; "index.md" for unknown topics.
QString ChapterOfTopic(int topic);
inline constexpr int kOscilloscopeHelpTopic = 300;

class TManualWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TManualWindow(QWidget* parent);

  // Shows the chapter (a file name with an optional "#anchor"); false with a
  // line in the window when the manual is not installed.
  bool ShowChapter(const QString& chapter);
  QString CurrentChapter() const;
  // Scrolls the page to the heading whose anchor this is (Markdown has no other anchors).
  bool ScrollToHeading(const QString& anchor);

  QTextBrowser* Browser;
  QToolButton *ButtonContents, *ButtonBack, *ButtonForward;
  QLabel* Missing;

 private:
  QString dir_;
};

}  // namespace zeb7::gui
