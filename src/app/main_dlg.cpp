/*
 * Builds the downloader's fixed-size window from the dialog template and carries traffic between
 * its widgets and the PlayerWorkflow. Presses go from the widgets to the workflow, which answers
 * through the WorkflowView calls; these do their widget work inside runOnGuiThread, so workers can
 * make them. Construction creates the workflow first, then the controls, and begins the workflow
 * last, when the widgets it may touch exist. Closing runs through closeEvent, CloseDialog and
 * quit, where quitting_ and inCloseEvent_ keep the three from calling each other in a circle.
 */
#include "app/main_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/desktop_notifier.h"
#include "app/dialog_template.h"
#include "app/gui_call_queue.h"
#include "app/jpeg_image.h"
#include "app/launcher_entry.h"
#include "app/orvel_transparent_button.h"
#include "app/picture_control.h"
#include "app/result_messages.h"
#include "app/session_bus.h"
#include "common/text.h"
#include "common/trace.h"
#include "env/data_directory.h"
#include "env/default_destination.h"

// The resources live in this static library; make sure the linker keeps them.
static void initAppResources() { Q_INIT_RESOURCE(kestrin_app); }

namespace kestrin {

namespace {

constexpr const wchar_t* kCaption = L"Drovana下载器";
// The desktop file's name (kestrin-downloader.desktop): the dock's entry and the
// notifications' icon.
constexpr const char* kDesktopId = "kestrin-downloader";
constexpr const wchar_t* kStartText = L"开始";
constexpr const wchar_t* kPathText = L"保存到";
constexpr const wchar_t* kPickerTitle = L"选择保存目录";
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 256};

QString toQString(const std::wstring& text) { return QString::fromStdWString(text); }

// The caller owns nothing: the widget belongs to `parent`. Only the default button, push button
// and static text take the template's text; the other kinds start without one.
QWidget* makeControl(const ControlTemplate& t, QWidget* parent) {
  const QString text = QString::fromWCharArray(t.text);
  switch (t.kind) {
    case ControlKind::DefaultButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault(true);
      return button;
    }
    case ControlKind::OwnerDrawButton:
      return new COrvelTransparentButton(parent);
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      // setProgressBar clamps to this range, so positions are percentages.
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::PushButton:
      return new QPushButton(text, parent);
    case ControlKind::StaticText: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // Without this QLabel guesses the format, and a text holding something like "<b>" would be
      // rendered as markup instead of shown as written.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(false);
      return label;
    }
    case ControlKind::Picture:
      return new PictureControl(parent);
    case ControlKind::ReadOnlyEdit: {
      auto* edit = new QLineEdit(parent);
      edit->setReadOnly(true);
      edit->setFrame(true);
      return edit;
    }
  }
  // Reached only for a value outside the cases above. createControls uses the widget without a
  // null check, so it relies on each kind in the template having a case.
  return nullptr;
}

}  // namespace

CMainDlg::CMainDlg(EngineApi* engine, MainDlgOptions options)
    : QDialog(nullptr), engine_(engine), options_(std::move(options)),
      calls_(new GuiCallQueue(this)) {
  // Must come before setPicture and the icon loading, which open ":/kestrin/..." paths by default.
  initAppResources();
  if (!options_.chooseFolder) options_.chooseFolder = chooseFolderWithDialog;
  if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // Filled in before the launcher and the notifier are built, since both take the bus from
  // options_, as settleDesktop does later.
  if (!options_.bus) options_.bus = QDBusConnection::sessionBus();
  launcher_ = std::make_unique<LauncherEntry>(*options_.bus, QString::fromLatin1(kDesktopId));
  notifier_ = std::make_unique<DesktopNotifier>(*options_.bus, QString::fromWCharArray(kCaption),
                                                QString::fromLatin1(kDesktopId));
  // CustomizeWindowHint drops the default decorations, so only the buttons named here are asked
  // for; there is no maximize button, in keeping with the fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(dialogFont());
  setWindowTitle(QString::fromWCharArray(kTemplateCaption));
  if (engine_ != nullptr) {
    WorkflowOptions workflow;
    workflow.freeMegabytes = options_.freeMegabytes;
    workflow.launch = options_.launch;
    workflow.checkDestination = options_.checkDestination;
    workflow_ = std::make_unique<PlayerWorkflow>(*engine_, *this, std::move(workflow));
  }
  createControls();
  OnInitDialog();
}

CMainDlg::~CMainDlg() {
  // Workers waiting on the window are let go before the members they might use are destroyed. The
  // queue itself is a child of the dialog and is deleted with the other children, after the
  // members.
  calls_->shutDown();
  launcher_->end();
}

void CMainDlg::createControls() {
  // Tahoma's base units at the screen's logical dpi, whatever font is installed.
  const DialogUnits units(logicalDpiX(), logicalDpiY());
  setFixedSize(units.size(kDialogSizeDlu));
  // The font is settled in a pass of its own, before any control exists, so that every control
  // inherits the fitted one. The width of the status text's rectangle is the measure.
  for (const ControlTemplate& t : mainDialogControls()) {
    if (t.id == kIdStatusText) setFont(fitDialogFont(font(), units.rect(t.dlu).width()));
  }
  QWidget* previous = nullptr;
  for (const ControlTemplate& t : mainDialogControls()) {
    QWidget* widget = makeControl(t, this);
    widget->setGeometry(units.rect(t.dlu));
    widget->setVisible(!t.hidden);
    controls_[t.id] = widget;
    // Chains the focusable controls in template order. `previous` skips those that take no focus,
    // so a label between two buttons does not break the chain.
    if (previous != nullptr && widget->focusPolicy() != Qt::NoFocus) setTabOrder(previous, widget);
    if (widget->focusPolicy() != Qt::NoFocus) previous = widget;
  }
  // The picture lies under everything placed over it.
  controls_.at(kIdPicture)->lower();
  // The cast, like those in the connects below, is unchecked and holds only while the template
  // gives this id the matching kind. The scale must be set before setPicture, which reads it to
  // choose the artwork.
  picture_ = static_cast<PictureControl*>(controls_.at(kIdPicture));
  picture_->setScale(units.scaleX());

  connect(static_cast<QPushButton*>(controls_.at(kIdBtnStart)), &QPushButton::clicked, this,
          [this] { OnBnClickedBtnstart(); });
  connect(static_cast<QPushButton*>(controls_.at(kIdBtnPath)), &QPushButton::clicked, this,
          [this] { OnBnClickedPath(); });
  connect(picture_, &PictureControl::clicked, this, [this] { openHomePage(); });
}

// Gives null for an id the template does not have. The setters that take an id tolerate that;
// callers that cast the result directly count on the id being there.
QWidget* CMainDlg::control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CMainDlg::OnInitDialog() {
  // Centred in the work area of its screen. A Wayland client cannot place a top-level
  // window (the compositor places it, and ignores a position asked for), so there the
  // window leaves it to the compositor.
  const bool clientPlacesWindows =
      !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (const QScreen* screen = this->screen(); screen != nullptr && clientPlacesWindows) {
    // With a work area of 1920x1040 at the origin and a 600x400 window, the centre is (959, 519)
    // and the window goes to (660, 320). size() leaves out the window manager's decoration.
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  setPicture();

  setWindowTitle(QString::fromWCharArray(kCaption));
  static_cast<QPushButton*>(control(kIdBtnStart))->setText(QString::fromWCharArray(kStartText));
  static_cast<QPushButton*>(control(kIdBtnPath))->setText(QString::fromWCharArray(kPathText));

  const DataDirectory data;
  std::string saved;
  std::wstring folder;
  // The entry is the UTF-8 text CloseDialog saved. If it is absent or cannot be read (a result
  // other than 0), the default folder is used.
  if (data.entryExists(kDestinationEntry) && data.readEntry(saved, kDestinationEntry) == 0) {
    folder = utf8ToWide(saved);
  } else {
    folder = getDefaultDestination();
  }
  setDestination(folder);
  traceLine(L"CMainDlg::OnInitDialog: destination=%ls\n", folder.c_str());

  QIcon icon;
  for (int size : kIconSizes) {
    icon.addFile(QStringLiteral(":/kestrin/icons/kestrin-downloader-%1.png").arg(size),
                 QSize(size, size));
  }
  setWindowIcon(icon);

  advancedButton = static_cast<COrvelTransparentButton*>(control(kIdBtnAdvanced));
  // Disabled before the workflow begins, so that its own enableStart(true) is not undone here.
  control(kIdBtnStart)->setEnabled(false);

  // Without an engine (window tests) there is nothing to check.
  if (workflow_) workflow_->begin();
}

// If the file cannot be opened or decoded, the picture control is handed a null image. The density
// sought is the layout's scale times the screen's ratio: 1.5 and 2 ask for 3. The ratio set on the
// image divides its size in the layout, so 1200 pixels at ratio 2 cover 600 units.
void CMainDlg::setPicture() {
  // The artwork that fits the screen: its pixels as fine as the screen's, where the
  // program carries such a drawing.
  const auto [path, ratio] =
      artworkForDensity(options_.picturePath, picture_->scale() * devicePixelRatioF());
  QImage image;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) image = decodeJpeg(file.readAll());
  if (!image.isNull()) image.setDevicePixelRatio(ratio);
  picture_->setImage(image);
}

// GUI thread only, because it touches the box directly. It keeps the box and `destination` in
// step; the lock covers just the string, which other threads read through currentDestination.
void CMainDlg::setDestination(const std::wstring& folder) {
  {
    std::lock_guard<std::mutex> lock(destinationMutex_);
    destination = folder;
  }
  static_cast<QLineEdit*>(control(kIdDestination))->setText(toQString(folder));
}

std::wstring CMainDlg::currentDestination() const {
  std::lock_guard<std::mutex> lock(destinationMutex_);
  return destination;
}

void CMainDlg::OnBnClickedPath() {
  const std::optional<std::wstring> chosen = options_.chooseFolder(this, kPickerTitle);
  // No folder or an empty one leaves the old destination and its free-space verdict as they were.
  if (!chosen || chosen->empty()) return;
  setDestination(*chosen);
  traceLine(L"CMainDlg::OnBnClickedPath: destination=%ls\n", chosen->c_str());
  // Comes after setDestination so that the check sees the new folder.
  checkFreeSpace();
}

void CMainDlg::openHomePage() {
  options_.openUrl(QUrl(QStringLiteral(KESTRIN_HOME_PAGE_DEFAULT)));
}

void CMainDlg::CloseDialog(int nVal) {
  traceLine(L"Enter CMainDlg:CloseDialog\n");
  const std::wstring shown = controlText(kIdDestination);
  // An empty box is not saved, so an earlier entry survives for the next run.
  if (!shown.empty()) DataDirectory().writeEntry(wideToUtf8(shown), kDestinationEntry);
  // Before quit, which ends the event loop.
  if (workflow_) workflow_->installOnClose();
  quit(nVal);
}

void CMainDlg::closeOnSignal(int signal) {
  // The claim is taken before the window closes: neither CloseDialog nor the progress
  // monitor, which may be inside finish (the report, the background seeding) and return
  // before the process ends, starts the installer after this.
  if (workflow_ && workflow_->refuseHandOff()) {
    traceLine(L"CMainDlg::closeOnSignal: signal %d, no installer is started\n", signal);
  }
  // Goes through closeEvent to CloseDialog(2), so the destination is still saved; the claim above
  // is what holds the installer back.
  close();
}

// `nVal` is only traced: the event loop returns 0 whatever it is. quitting_ is set before close()
// so that the closeEvent this causes accepts at once instead of entering CloseDialog again.
void CMainDlg::quit(int nVal) {
  traceLine(L"CMainDlg::quit with nVal=%d\n", nVal);
  quitting_ = true;
  settleDesktop();
  // When the close box started this, a closeEvent is already on the stack and will accept by
  // itself; a second close() is needed only when the call came from elsewhere, such as the Install
  // press.
  if (!inCloseEvent_) close();
  QCoreApplication::exit(0);
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
  // Escape would make QDialog reject the dialog. Other keys go on to QDialog, where Enter clicks
  // the default button.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// On a first close, CloseDialog(2) reaches quit, which sets quitting_, and the second test then
// accepts the event. A close that quit itself caused arrives with quitting_ set and skips the
// first part.
void CMainDlg::closeEvent(QCloseEvent* event) {
  if (!quitting_) {
    inCloseEvent_ = true;
    CloseDialog(2);
    inCloseEvent_ = false;
  }
  if (quitting_) {
    event->accept();
  } else {
    event->ignore();
  }
}

// QDialog's own reject would hide the window without saving the destination or ending the event
// loop.
void CMainDlg::reject() {}

void CMainDlg::runOnGuiThread(const std::function<void()>& job) { calls_->run(job); }

bool CMainDlg::checkFreeSpace() { return workflow_ ? workflow_->checkFreeSpace() : true; }

void CMainDlg::OnBnClickedBtnstart() {
  traceLine(L"CMainDlg::OnBnClickedBtnstart: enter\n");
  // The workflow acts on the other presses itself; only Install needs the window to close.
  if (workflow_ && workflow_->pressStart() == StartPress::Install) CloseDialog(0);
}

bool CMainDlg::isInstallerLaunched() const { return workflow_ && workflow_->isInstallerLaunched(); }

EngineResult CMainDlg::lastVersionResult() const {
  return workflow_ ? workflow_->lastVersionResult() : PlayerWorkflow::kNotChecked;
}

int CMainDlg::runningWorkers() const { return workflow_ ? workflow_->runningWorkers() : 0; }

void CMainDlg::releaseWorkers() { calls_->shutDown(); }

// --- the workflow's view ---------------------------------------------------------------

void CMainDlg::setStatusText(const std::wstring& text) { kestrin::setStatusText(*this, text); }

// Qualified because this member hides the free function of the same name; showMessage and
// setStatusText do likewise.
void CMainDlg::showResultText(EngineResult code) { kestrin::showResultText(code, *this); }

void CMainDlg::setStartText(const std::wstring& text) { setControlText(kIdBtnStart, text); }

void CMainDlg::enableStart(bool enable) { enableControl(kIdBtnStart, enable); }

void CMainDlg::enableDestination(bool enable) {
  // Capturing by reference is sound in these jobs because runOnGuiThread returns only when the job
  // is done or will not run.
  runOnGuiThread([&] {
    control(kIdBtnPath)->setEnabled(enable);
    control(kIdDestination)->setEnabled(enable);
  });
}

std::wstring CMainDlg::destinationFolder() { return controlText(kIdDestination); }

void CMainDlg::showMessage(const std::wstring& text) { kestrin::showMessage(text, *this); }

void CMainDlg::showPoll(const PollShown& shown) {
  runOnGuiThread([&] {
    setWindowTitle(toQString(shown.caption));
    static_cast<QLabel*>(control(kIdStatusText))->setText(toQString(shown.statusLine));
    setProgressBar(shown.position);
    launcher_->show(shown.position, shown.urgent);
  });
}

void CMainDlg::endProgress() {
  runOnGuiThread([&] { launcher_->end(); });
}

void CMainDlg::notifyIfAway(const std::wstring& summary, const std::wstring& body) {
  runOnGuiThread([&] {
    if (isActiveWindow()) return;
    traceLine(L"CMainDlg::notifyIfAway: %ls\n", summary.c_str());
    notifier_->notify(toQString(summary), toQString(body));
  });
}

void CMainDlg::endProcess(int code) {
  // The launcher belongs to the GUI thread, while this may be called from a worker.
  runOnGuiThread([this] { settleDesktop(); });
  // _exit does not flush stdio buffers, so pending output would be lost.
  std::fflush(nullptr);
  if (options_.endProcess) {
    options_.endProcess(code);
    return;
  }
  ::_exit(code);
}

void CMainDlg::settleDesktop() {
  // Ended first, so that its last signal is among what settleBus deals with.
  launcher_->end();
  settleBus(*options_.bus);
}

// An unknown id, or a widget that is no button, label or line edit, is left alone. Writing the
// destination box this way would leave `destination` behind; setDestination changes both.
void CMainDlg::setControlText(int id, const std::wstring& text) {
  runOnGuiThread([&] {
    QWidget* widget = control(id);
    const QString value = toQString(text);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setText(value);
    }
  });
}

// Returns an empty string for an unknown id, and also after releaseWorkers, when the job no longer
// runs.
std::wstring CMainDlg::controlText(int id) {
  std::wstring text;
  runOnGuiThread([&] {
    QWidget* widget = control(id);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      text = button->text().toStdWString();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text().toStdWString();
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      text = edit->text().toStdWString();
    }
  });
  return text;
}

void CMainDlg::enableControl(int id, bool enable) {
  runOnGuiThread([&] {
    if (QWidget* widget = control(id)) widget->setEnabled(enable);
  });
}

void CMainDlg::setCaption(const std::wstring& text) {
  runOnGuiThread([&] { setWindowTitle(toQString(text)); });
}

void CMainDlg::setProgressPos(int position) {
  runOnGuiThread([&] { setProgressBar(position); });
}

void CMainDlg::setProgressBar(int position) {
  auto* bar = static_cast<QProgressBar*>(control(kIdProgress));
  // QProgressBar ignores a value outside its range, so without the clamp 130 would leave the bar
  // where it was instead of filling it to 100.
  bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

}  // namespace kestrin
