#include "platform/ui/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/application.h"

namespace tolvane::ui {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};  // read end, write end
std::function<void(int)> g_onSignal;

// Only what is safe in a signal handler: one write to a non-blocking pipe (a full pipe already
// holds a request, so a failed write loses nothing).
extern "C" void note_signal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

// The event loop's side: empties the pipe and hands the first signal on.
void take_signals() {
    int first = 0;
    unsigned char number = 0;
    while (::read(g_pipe[0], &number, 1) == 1)
        if (first == 0) first = number;
    if (first != 0 && g_onSignal) Application::Guard([&] { g_onSignal(first); });
}

}  // namespace

void OnTerminationSignal(std::function<void(int)> onSignal) {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw PlatformError(errno, "the signal pipe cannot be made");
    const bool first = !g_onSignal;
    g_onSignal = std::move(onSignal);
    if (!first) return;
    auto* notifier =
        new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { take_signals(); });
    for (int signal : kSignals) {
        struct sigaction old {};
        ::sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = note_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(signal, &sa, nullptr);
    }
}

void EndBySignal(int signal) {
    std::fflush(nullptr);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signal, &sa, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);  // a signal whose default action does not end the process
}

}  // namespace tolvane::ui
