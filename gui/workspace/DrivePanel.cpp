/*
 * Builds the bottom drive panel of the main window in one constructor, turns its button clicks
 * into signals, and pushes drive status into the widgets through Render and the Set methods.
 * boNoUserInput is the shared guard: the render methods set it while they change check states, and
 * the drive-button and flash handlers emit only while it is false. The three drive buttons act as
 * one group through DriveButtonClicked, and the sixteen set buttons through their own handler.
 * Status and error texts arrive as CP1252 and are converted to UTF-8 before they are shown.
 */
#include "gui/workspace/DrivePanel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/DriveStatus.h"
#include "link/TextCodec.h"

namespace zeb7::gui {

namespace {

// Every panel button is created through this helper as a text-only tool button. Auto-exclusivity
// is off, so any grouping is done in code. The vertical Expanding policy lets the buttons fill the
// panel's fixed 60-pixel height.
QToolButton* MakeButton(QWidget* parent, const QString& caption, const QString& name,
                        bool checkable) {
  auto* b = new QToolButton(parent);
  b->setText(caption);
  b->setObjectName(name);
  b->setCheckable(checkable);
  b->setAutoExclusive(false);  // the group allows all buttons up
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  return b;
}

// A chip with a downward arrow: parameters go into the drive's flash.
QIcon FlashGlyph() {
  // The glyph is drawn on a transparent 20×20 pixmap. It is a dark 14×7 body with pins at x = 5,
  // 8, 11 and 14 (the loop stops before 17), plus a green arrow whose tip sits at (10,10) just
  // above the body.
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(60, 60, 60));
  p.drawRect(3, 11, 14, 7);
  for (int x = 5; x <= 15; x += 3) p.drawLine(x, 18, x, 19);
  p.setBrush(QColor(0, 128, 0));
  p.setPen(Qt::NoPen);
  QPolygon arrow({QPoint(10, 10), QPoint(5, 5), QPoint(8, 5), QPoint(8, 0), QPoint(12, 0),
                  QPoint(12, 5), QPoint(15, 5)});
  p.drawPolygon(arrow);
  return QIcon(pm);
}

// Text, ButtonText and WindowText are all set to red, so the colour takes hold whichever role the
// widget paints its text with.
void MakeBoldRed(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Text, Qt::red);
  pal.setColor(QPalette::ButtonText, Qt::red);
  pal.setColor(QPalette::WindowText, Qt::red);
  w->setPalette(pal);
}

}  // namespace

TDrivePanel::TDrivePanel(QWidget* parent) : QWidget(parent) {
  setObjectName("Panel2");
  setFixedHeight(60);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(2, 2, 2, 2);
  lay->setSpacing(3);

  SpeedButtonEnableDrive = MakeButton(this, "Enable Drive", "SpeedButtonEnableDrive", true);
  SpeedButtonDisableDrive = MakeButton(this, "Disable Drive", "SpeedButtonDisableDrive", true);
  SpeedButtonControlByATA = MakeButton(this, "Control by ATA", "SpeedButtonControlByATA", true);
  // The minimum width is sized for the longer "Reset Drive Error" caption plus 24 pixels. That way
  // the caption swap in SetDisableCaption does not resize the layout.
  SpeedButtonDisableDrive->setMinimumWidth(
      SpeedButtonDisableDrive->fontMetrics().horizontalAdvance("Reset Drive Error") + 24);
  lay->addWidget(SpeedButtonEnableDrive);
  lay->addWidget(SpeedButtonDisableDrive);
  lay->addWidget(SpeedButtonControlByATA);

  PanelParamSet = new QWidget(this);
  PanelParamSet->setObjectName("PanelParamSet");
  auto* ps = new QHBoxLayout(PanelParamSet);
  ps->setContentsMargins(0, 0, 0, 0);
  auto* psLabels = new QVBoxLayout;
  psLabels->addWidget(new QLabel("Parameter", PanelParamSet));
  psLabels->addWidget(new QLabel("Set", PanelParamSet));
  ps->addLayout(psLabels);
  // Button i gets tag i. Render and SetParamSets read that tag back, rather than the array index,
  // to decide check state and colour.
  for (int i = 0; i < 16; ++i) {
    auto* b = MakeButton(PanelParamSet, QString::number(i), QString("ParamSet%1").arg(i), true);
    b->setProperty("tag", i);
    ParamSetButtons[i] = b;
    ps->addWidget(b);
    // The set buttons do not look at boNoUserInput.
    connect(b, &QToolButton::clicked, this, [this, i] {
      // Clicking toggles the clicked button first; this loop then forces it checked and all others
      // unchecked. As a result, a click on the set button already down leaves it down.
      for (int j = 0; j < 16; ++j) ParamSetButtons[j]->setChecked(j == i);
      emit ParamSetClicked(i);
    });
  }
  BtnDeleteParameterSet = MakeButton(PanelParamSet, "Delete Parameter Set", "BtnDeleteParameterSet", false);
  BtnRenameParameterVersion =
      MakeButton(PanelParamSet, "Rename Param. Version", "BtnRenameParameterVersion", false);
  ps->addWidget(BtnDeleteParameterSet);
  ps->addWidget(BtnRenameParameterVersion);
  PanelParamSet->setVisible(false);  // created hidden, still kept up to date
  lay->addWidget(PanelParamSet);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Memo1->setPlaceholderText("Status messages of the drive");
  Memo1->setToolTip("The drive's status messages, numbered, the newest at the bottom");
  lay->addWidget(Memo1, 3);

  auto* errors = new QGridLayout;
  errors->setSpacing(2);
  EditControllerError = new QLineEdit(this);
  EditControllerError->setObjectName("EditControllerError");
  EditRuntimeError = new QLineEdit(this);
  EditRuntimeError->setObjectName("EditRuntimeError");
  // What each field is, for the user who sees it for the first time.
  const struct {
    QLineEdit* edit;
    // This is a reference to the member pointer, so assigning f.label in the loop stores the new
    // label in LabelControllerError or LabelRuntimeError itself.
    QLabel*& label;
    const char *caption, *placeholder, *tip;
  } fields[] = {
      {EditControllerError, LabelControllerError, "Controller error:", "no controller error",
       "The drive's controller error text, while the drive reports one"},
      {EditRuntimeError, LabelRuntimeError, "Runtime error:", "no runtime error",
       "The drive's runtime error text, while the drive reports one"},
  };
  int row = 0;
  for (const auto& f : fields) {
    f.edit->setReadOnly(true);
    f.edit->setMinimumWidth(200);
    f.edit->setPlaceholderText(f.placeholder);
    f.edit->setToolTip(f.tip);
    MakeBoldRed(f.edit);
    f.label = new QLabel(f.caption, this);
    f.label->setBuddy(f.edit);
    // The labels stay hidden, like their fields, until ShowMessageFields.
    f.label->setVisible(false);
    errors->addWidget(f.label, row, 0);
    errors->addWidget(f.edit, row++, 1);
  }
  lay->addLayout(errors, 2);

  SpeedButtonFlash = MakeButton(this, "Write Parameters to Flash", "SpeedButtonFlash", false);
  SpeedButtonFlash->setIcon(FlashGlyph());
  SpeedButtonFlash->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SpeedButtonFlash->setToolTip("Store the drive's parameters in its flash, so they survive switching it off");
  SpeedButtonEnableDrive->setToolTip("Switch the drive's power stage on");
  SpeedButtonDisableDrive->setToolTip("Switch the drive's power stage off; this also resets a drive error");
  lay->addWidget(SpeedButtonFlash);

  // The memo and error fields show once the main window is up.
  Memo1->setVisible(false);
  EditControllerError->setVisible(false);
  EditRuntimeError->setVisible(false);
  SpeedButtonControlByATA->setVisible(false);

  // clicked(), never toggled(): a status answer moving a button must send nothing.
  connect(SpeedButtonControlByATA, &QToolButton::clicked, this, [this] {
    DriveButtonClicked(SpeedButtonControlByATA);
    if (!boNoUserInput) emit ControlByATAClicked();
  });
  connect(SpeedButtonDisableDrive, &QToolButton::clicked, this, [this] {
    DriveButtonClicked(SpeedButtonDisableDrive);
    if (!boNoUserInput) emit DisableDriveClicked();
  });
  connect(SpeedButtonEnableDrive, &QToolButton::clicked, this, [this] {
    DriveButtonClicked(SpeedButtonEnableDrive);
    if (!boNoUserInput) emit EnableDriveClicked();
  });
  connect(SpeedButtonFlash, &QToolButton::clicked, this, [this] {
    if (!boNoUserInput) emit WriteFlashClicked();
  });
  connect(BtnRenameParameterVersion, &QToolButton::clicked, this, [this] {
    QString entry = AskParamVersion(sParamVersion);
    if (!entry.isNull()) emit ParamVersionEntered(entry);
  });
  connect(BtnDeleteParameterSet, &QToolButton::clicked, this, [this] {
    auto answer = QMessageBox::warning(this, "Delete Parameter Set",
                                       "Delete actual parameter set in flash ?",
                                       QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) emit DeleteParamSetConfirmed();
  });
  // The default check trims the text, then requires an integer in 0..255. For example, " 12 "
  // passes, while "256" and "abc" fail.
  ValidParamVersion = [](const QString& text) {
    bool isInt = false;
    int v = text.trimmed().toInt(&isInt);
    return isInt && v >= 0 && v <= 255;
  };
}

// This runs after the click has already toggled b. If b is now down, the other two go up. If the
// click raised a button that was down, nothing else changes and all three are up. It runs even
// while boNoUserInput is set.
void TDrivePanel::DriveButtonClicked(QToolButton* b) {
  // A group button goes down and takes the others up; clicking a down one raises it.
  for (QToolButton* o : {SpeedButtonEnableDrive, SpeedButtonDisableDrive, SpeedButtonControlByATA})
    if (o != b && b->isChecked()) o->setChecked(false);
}

// The order matters here. SetDisableCaption sets the bold/red style and a default caption, and the
// status caption then overwrites only the text while keeping that style.
void TDrivePanel::Render(const zeb7::TDriveStatus& st) {
  switch (st.DownButton()) {
    case zeb7::dbEnableDrive: SetDriveButtonDown(dbEnable); break;
    case zeb7::dbDisableDrive: SetDriveButtonDown(dbDisable); break;
    case zeb7::dbControlByATA: SetDriveButtonDown(dbControlByATA); break;
    default: SetDriveButtonDown(dbNone); break;
  }
  SetDisableCaption(st.DisableCaptionAlert());
  SpeedButtonDisableDrive->setText(QString::fromStdString(st.DisableCaption()));
  SetCommandButtonsEnabled(st.ActionButtonsEnabled());
  // Set buttons do not check the guard themselves; setting it here keeps NoUserInput() true for
  // any reader during the update.
  boNoUserInput = true;
  for (int i = 0; i < 16; ++i) {
    QToolButton* b = ParamSetButtons[i];
    int tag = b->property("tag").toInt();
    b->setChecked(tag == st.ParamSetDown());
    uint32_t bgr = st.ParamSetColour(tag);  // $00BBGGRR
    QPalette pal = b->palette();
    // The colour is unpacked from BGR order: 0x000080FF gives red 0xFF, green 0x80, blue 0x00.
    pal.setColor(QPalette::ButtonText, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
    b->setPalette(pal);
  }
  boNoUserInput = false;
  QStringList lines;
  for (const auto& l : st.Messages()) lines << QString::fromStdString(zeb7::Cp1252ToUtf8(l));
  QString text = lines.join('\n');
  // The memo is rewritten only when the joined text differs. This avoids resetting the text and
  // scroll position on every status update.
  if (text != renderedMessages_) {
    renderedMessages_ = text;
    Memo1->setPlainText(text);
    // Moving the cursor to the end scrolls the newest line into view.
    Memo1->moveCursor(QTextCursor::End);
  }
  SetControllerError(QString::fromStdString(zeb7::Cp1252ToUtf8(st.ControllerError())));
  SetRuntimeError(QString::fromStdString(zeb7::Cp1252ToUtf8(st.RuntimeError())));
  SetParamVersion(QString::fromStdString(st.RenameDefault()));
}

// With dbNone, all three comparisons are false, so every drive button goes up.
void TDrivePanel::SetDriveButtonDown(DriveButton which) {
  boNoUserInput = true;
  SpeedButtonEnableDrive->setChecked(which == dbEnable);
  SpeedButtonDisableDrive->setChecked(which == dbDisable);
  SpeedButtonControlByATA->setChecked(which == dbControlByATA);
  boNoUserInput = false;
}

void TDrivePanel::SetDisableCaption(bool driveError) {
  QToolButton* b = SpeedButtonDisableDrive;
  b->setText(driveError ? "Reset Drive Error" : "Disable Drive");
  QFont f = b->font();
  f.setBold(driveError);
  b->setFont(f);
  // The palette is copied from the panel, not the button, so only ButtonText differs from the
  // panel's colours. The font above is the button's own.
  QPalette pal = palette();
  if (driveError) pal.setColor(QPalette::ButtonText, Qt::red);
  else pal.setColor(QPalette::ButtonText, Qt::black);
  b->setPalette(pal);
}

void TDrivePanel::SetCommandButtonsEnabled(bool enabled) {
  BtnDeleteParameterSet->setEnabled(enabled);
  BtnRenameParameterVersion->setEnabled(enabled);
  SpeedButtonFlash->setEnabled(enabled);
}

void TDrivePanel::SetParamSets(int active, uint16_t validMask) {
  boNoUserInput = true;
  for (int i = 0; i < 16; ++i) {
    QToolButton* b = ParamSetButtons[i];
    int tag = b->property("tag").toInt();
    b->setChecked(tag == active);
    QPalette pal = b->palette();
    // Bit n of validMask colours set button n: 0x0005 makes buttons 0 and 2 green and the rest
    // red.
    bool valid = (validMask >> (tag % 32)) & 1;  // bits above 15 are never set
    pal.setColor(QPalette::ButtonText, valid ? QColor(0x00, 0x80, 0x00) : QColor(0xFF, 0x00, 0x00));
    b->setPalette(pal);
  }
  boNoUserInput = false;
}

void TDrivePanel::ShowStatusMessage(const QString& line) {
  QTextDocument* doc = Memo1->document();
  // kMaxStatusLines is 31. With 31 blocks, the cursor moves 31 - 30 = 1 block, so the first line
  // is removed, leaving 30, and the append brings the total back to 31. This keeps the memo at 31
  // lines at most.
  if (doc->blockCount() >= kMaxStatusLines && !doc->isEmpty()) {
    // Trim to 30 in one edit, so the list never flickers line by line.
    QTextCursor c(doc);
    c.beginEditBlock();
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                   doc->blockCount() - (kMaxStatusLines - 1));
    c.removeSelectedText();
    c.endEditBlock();
  }
  Memo1->appendPlainText(line);
}

void TDrivePanel::SetControllerError(const QString& text) { EditControllerError->setText(text); }
void TDrivePanel::SetRuntimeError(const QString& text) { EditRuntimeError->setText(text); }

// ControlByATA stays hidden; only the memo, the two error fields and their labels are revealed.
void TDrivePanel::ShowMessageFields() {
  Memo1->setVisible(true);
  EditControllerError->setVisible(true);
  EditRuntimeError->setVisible(true);
  LabelControllerError->setVisible(true);
  LabelRuntimeError->setVisible(true);
}

// The loop repeats until the entry is accepted or the dialog is cancelled. With no
// ValidParamVersion set, any entry is accepted.
QString TDrivePanel::AskParamVersion(const QString& current) {
  QString text = current;
  for (;;) {
    bool ok = false;
    text = QInputDialog::getText(this, "Change Version Number", "New Version Number (0..255)",
                                 QLineEdit::Normal, text, &ok);
    // A cancel returns a null string, which is how the rename handler tells cancel apart from an
    // entry.
    if (!ok) return QString();
    // An accepted but null text becomes an empty, non-null string, so only a cancel is ever null.
    if (!ValidParamVersion || ValidParamVersion(text)) return text.isNull() ? QString("") : text;
    text = "???";
  }
}

}  // namespace zeb7::gui
