/*
 * Turns an exception into a report holding the place, the UTC time, the demangled type and the
 * message. The report can be shown in a modal dialog that can save its text to a file. ReportError
 * hands each error to a replaceable sink, by default ShowErrorDialog, and swallows whatever that
 * sink throws. The application's notify catches exceptions thrown while an event is delivered and
 * reports them with the event type and receiver as the place. Outside a QApplication the report
 * goes only to standard error.
 */
#include "app/error_report.h"
#include "app/version.h"

#include <cxxabi.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace clipsmith {

namespace {

// Falls back to the mangled name when demangling fails; the unique_ptr frees the buffer the ABI
// call allocates through std::free.
std::string Demangle(const std::type_info* type) {
  if (!type) return "unknown";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

// A function-local static, so the default sink exists on first use whatever the order of static
// initialisation; SetErrorSink swaps it.
TErrorSink& Sink() {
  static TErrorSink sink = [](std::exception_ptr e, const std::string& where) { ShowErrorDialog(e, where); };
  return sink;
}

}  // namespace

TErrorReport DescribeError(std::exception_ptr error, const std::string& where) {
  TErrorReport r;
  r.Where = where;
  r.Time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  // Rethrowing inside try is how the object behind the exception_ptr is reached.
  // __cxa_current_exception_type then names the caught type, also for types not derived from
  // std::exception.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    r.Message = e.what();
    r.Type = Demangle(abi::__cxa_current_exception_type());
  } catch (...) {
    r.Message = "An error of an unknown kind occurred.";
    r.Type = Demangle(abi::__cxa_current_exception_type());
  }
  return r;
}

std::string ErrorReportText(const TErrorReport& report) {
  std::string t;
  // CLIPSMITH_VERSION joins the literals around it as one string literal.
  t += "Clipsmith " CLIPSMITH_VERSION " error report\n";
  t += "Time: " + report.Time + "\n";
  t += "Where: " + report.Where + "\n";
  t += "Type: " + report.Type + "\n";
  t += "Message: " + report.Message + "\n";
  t += "Qt: " + std::string(qVersion()) + "\n";
  t += "System: " + QSysInfo::prettyProductName().toStdString() + " (" + QSysInfo::currentCpuArchitecture().toStdString() +
       ")\n";
  return t;
}

TErrorDialog::TErrorDialog(const TErrorReport& report, QWidget* owner) : QDialog(owner), FReport(report) {
  setObjectName("ErrorDialog");
  setWindowTitle("Error");
  setMinimumWidth(460);

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  LabelMessage = new QLabel(QString::fromStdString(report.Message), this);
  LabelMessage->setObjectName("LabelMessage");
  LabelMessage->setWordWrap(true);
  LabelMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* note = new QLabel("Clipsmith keeps running; what you were doing was not finished.", this);
  note->setWordWrap(true);
  MemoDetails = new QPlainTextEdit(QString::fromStdString(ErrorReportText(report)), this);
  MemoDetails->setObjectName("MemoDetails");
  MemoDetails->setReadOnly(true);
  MemoDetails->setMinimumHeight(120);
  BtnSave = new QPushButton("Save Report...", this);
  BtnSave->setObjectName("BtnSave");
  BtnOK = new QPushButton("OK", this);
  BtnOK->setObjectName("BtnOK");
  BtnOK->setDefault(true);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(LabelMessage);
  texts->addWidget(note);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnSave);
  buttons->addWidget(BtnOK);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addWidget(new QLabel("Details:", this));
  all->addWidget(MemoDetails, 1);
  all->addLayout(buttons);

  // SaveReport asks for the file name only through this member, so replacing it changes the prompt
  // without touching the writing.
  AskSaveName = [this](const QString& suggested) {
    return QFileDialog::getSaveFileName(this, "Save Error Report", suggested, "Text files (*.txt);;All files (*)");
  };
  QObject::connect(BtnSave, &QPushButton::clicked, this, [this] { SaveReport(); });
  QObject::connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
}

bool TErrorDialog::SaveReport() {
  const QString suggested = QDir::home().filePath("clipsmith-error-report.txt");
  const QString name = AskSaveName ? AskSaveName(suggested) : QString();
  // An empty name saves nothing and returns false; that covers a cancelled dialog and an unset
  // prompt.
  if (name.isEmpty()) return false;
  QFile file(name);
  const QByteArray text = QByteArray::fromStdString(ErrorReportText(FReport));
  // A short write or a failed flush counts as a failure too, shown with the file's own error text.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()) {
    QMessageBox::critical(this, "Error", "The report could not be written to \"" + name + "\": " + file.errorString());
    return false;
  }
  return true;
}

void ShowErrorDialog(std::exception_ptr error, const std::string& where) {
  const TErrorReport report = DescribeError(error, where);
  std::fprintf(stderr, "clipsmith: %s (%s, in %s)\n", report.Message.c_str(), report.Type.c_str(), report.Where.c_str());
  // Widgets need a QApplication; under a plain QCoreApplication, or with none, the line on stderr
  // is the whole report.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Above the window it belongs to even without a window manager to keep it there: the modal
  // dialog in front, else the active window, else the first window shown.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  if (!owner)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->isWindow() && !w->inherits("QMenu")) {
        owner = w;
        break;
      }
  TErrorDialog dialog(report, owner);
  dialog.exec();
}

TErrorSink SetErrorSink(TErrorSink sink) {
  // Moving out of the static leaves it empty until the new sink goes in; the old one goes back to
  // the caller, who can put it back later.
  TErrorSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

void ReportError(std::exception_ptr error, const std::string& where) noexcept {
  // The report itself must not throw out of the handler that called it.
  try {
    // An empty sink drops the error.
    if (Sink()) Sink()(error, where);
  } catch (...) {
    std::fputs("clipsmith: an error occurred while reporting an error\n", stderr);
  }
}

TClipsmithApplication::TClipsmithApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TClipsmithApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Example: a throw while a button named BtnSave handles a mouse release (event type 3) gives
    // "event 3 to QPushButton BtnSave".
    std::string where = "event " + std::to_string(int(event->type())) + " to ";
    where += receiver ? receiver->metaObject()->className() : "?";
    if (receiver && !receiver->objectName().isEmpty()) where += " " + receiver->objectName().toStdString();
    ReportError(std::current_exception(), where);
    // Returning false tells Qt the event was not handled, and event processing goes on.
    return false;
  }
}

}  // namespace clipsmith
