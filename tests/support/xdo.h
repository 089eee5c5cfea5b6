// For test programs that drive a real window under a virtual X server with xdotool. They wait for
// what they need to see (wait_for), never for a fixed time.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <functional>

namespace tolvane::testing {

// Runs xdotool with `args` while the event loop goes on, as a user's input arrives, then sees the
// events it sent arrive and be handled: xdotool waits for the server to take all it sent before it
// ends, and a round trip of our own connection then brings every event the server made meanwhile.
// True when xdotool succeeded.
inline bool xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForStarted(20000)) return false;
  while (p.state() != QProcess::NotRunning) QTest::qWait(5);
  QGuiApplication::sync();
  QCoreApplication::processEvents();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Lets the events be handled until `ready` holds, at most `ms` milliseconds; whether it holds.
inline bool wait_for(const std::function<bool()>& ready, int ms = 20000) {
  const QDeadlineTimer deadline(ms);
  while (!ready()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace tolvane::testing
