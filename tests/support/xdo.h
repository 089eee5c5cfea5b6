// For test programs that drive a real window under a virtual X server with xdotool.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTest>

namespace tolvane::testing {

// Runs xdotool with `args` while the event loop goes on, as a user's input arrives, then lets the
// events it sent arrive and be handled for `settle_ms`. True when xdotool succeeded.
inline bool xdo(const QStringList& args, int settle_ms = 200) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForStarted(5000)) return false;
  while (p.state() != QProcess::NotRunning) QTest::qWait(10);
  QTest::qWait(settle_ms);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace tolvane::testing
