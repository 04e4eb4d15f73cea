// Helpers shared by the Qt window tests.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tumbo::testing {

// Runs action on the modal window as soon as one is shown (inside its modal wait), so a test can
// call a blocking operation and answer it.
inline void WhenModalShows(std::function<void(QWidget*)> action) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    action(modal);
  });
  poll->start();
}

// The top-level windows that are still shown.
inline QStringList VisibleTopLevelWindows() {
  QStringList shown;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) shown << window->objectName() + " " + window->windowTitle();
  }
  return shown;
}

// Makes a folder and its parents below base.
inline QString MakeFolder(const QString& base, const QString& relative) {
  QDir(base).mkpath(relative);
  return QDir::cleanPath(base + "/" + relative);
}

}  // namespace tumbo::testing
