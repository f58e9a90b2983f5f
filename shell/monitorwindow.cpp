// The monitor's console window and the thread its command loop runs on.
#include "monitorwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "emuloop.h"
#include "mainframe.h"
#include "monitor.h"

namespace {

// The widgets belong to the window thread, while readLine and write are called from the monitor's
// side. Input crosses over through lines_ under mutex_, output through queued calls, so the
// monitor's thread touches no widget itself.
class MonitorWindow : public QDialog {
public:
    explicit MonitorWindow(QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Tandivo Monitor"));
        // No close box: leaving is the monitor's CONT, QUIT or EXIT.
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint &
                       ~Qt::WindowContextHelpButtonHint);
        auto *layout = new QVBoxLayout(this);
        view_ = new QPlainTextEdit(this);
        view_->setReadOnly(true);
        view_->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Past 5000 lines the oldest are dropped, so long listings cannot grow the text without
        // end.
        view_->setMaximumBlockCount(5000);
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        view_->setFont(fixed);
        input_ = new QLineEdit(this);
        input_->setFont(fixed);
        input_->setMaxLength(128);
        layout->addWidget(view_);
        layout->addWidget(input_);
        resize(760, 480);
        connect(input_, &QLineEdit::returnPressed, this, [this] {
            QString line = input_->text();
            input_->clear();
            append(line + QLatin1Char('\n'));
            // Taken after the echo and held just for the queue, so a waiting readLine is not held
            // up by drawing.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line.toLocal8Bit().toStdString());
            ready_.notify_one();
        });
    }

    // Inserts at the end of the document instead of appending a paragraph, because output may stop
    // in mid-line and what follows has to continue there. Moving the cursor first also drops its
    // selection, which insertText would otherwise replace.
    void append(const QString &text)
    {
        QTextCursor cursor = view_->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
        view_->setTextCursor(cursor);
        view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    }

    void focusInput() { input_->setFocus(); }

    // The console side, called on the monitor's thread.
    bool readLine(char *buffer, std::size_t size)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Without a thread of its own the loop runs on the window thread,
        // which must go on serving the window while it waits.
        while (EMU_OnMainThread() && lines_.empty()) {
            // The Return handler locks mutex_ on this same thread while events are handled, so
            // keeping it locked here would deadlock.
            lock.unlock();
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
        // On a thread of its own the monitor sleeps here until a line is entered. After the loop
        // above a line is already there and the wait ends at once.
        ready_.wait(lock, [this] { return !lines_.empty(); });
        // At most size - 1 bytes are handed over; the rest of a longer line is lost with the pop.
        std::snprintf(buffer, size, "%s", lines_.front().c_str());
        lines_.pop_front();
        return true;
    }

    void write(const char *text)
    {
        // Copied before queueing, since the caller may reuse its buffer before the window gets to
        // the text.
        QString copy = QString::fromLocal8Bit(text);
        QMetaObject::invokeMethod(this, [this, copy] { append(copy); }, Qt::QueuedConnection);
    }

protected:
    void reject() override {}   // Escape does not close the console
    // The window system can still send a close request without a close box, so it is refused here.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }

private:
    QPlainTextEdit *view_;
    QLineEdit *input_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
};

MonitorConsole consoleFor(MonitorWindow *window)
{
    MonitorConsole console;
    // The window travels as the untyped context and comes back as w, so the console must not be
    // used after closeWindow has deleted the window.
    console.context = window;
    console.readLine = [](void *w, char *buffer, std::size_t size) {
        return static_cast<MonitorWindow *>(w)->readLine(buffer, size);
    };
    console.write = [](void *w, const char *text) { static_cast<MonitorWindow *>(w)->write(text); };
    return console;
}

MonitorWindow *openWindow()
{
    if (g_mainFrame)
        g_mainFrame->setEnabled(false);
    auto *window = new MonitorWindow(g_mainFrame);
    window->show();
    window->raise();
    window->activateWindow();
    window->focusInput();
    return window;
}

void closeWindow(MonitorWindow *window, int result)
{
    // Text still queued for the window goes with it.
    delete window;
    if (!g_mainFrame)
        return;
    g_mainFrame->setEnabled(true);
    g_mainFrame->raise();
    g_mainFrame->activateWindow();
    // 0 ends the program. The close is queued so that it runs after this call has returned, not
    // from inside it.
    if (result == 0)
        QMetaObject::invokeMethod(g_mainFrame, [] { g_mainFrame->close(); }, Qt::QueuedConnection);
}

}  // namespace

int MONITORWINDOW_Run()
{
    int result = 1;
    if (!qApp)
        return result;
    if (EMU_OnMainThread()) {
        MonitorWindow *window = openWindow();
        MonitorConsole console = consoleFor(window);
        std::atomic<bool> done{false};
        std::thread loop;
        // std::thread throws when no thread can be started. The loop then blocks this thread, and
        // readLine handles the events in its place.
        try {
            loop = std::thread([&] {
                result = MONITOR_Run(console);
                done = true;
            });
        } catch (...) {
            result = MONITOR_Run(console);   // no thread: the loop runs here
            done = true;
        }
        while (!done) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (loop.joinable())
            loop.join();
        // Delivers the output the loop queued last, before the window is deleted.
        QApplication::processEvents();
        closeWindow(window, result);
        return result;
    }
    // On the emulation thread the window thread is free: it shows the
    // console while this thread runs the loop.
    MonitorWindow *window = nullptr;
    // A blocking call to one's own thread would deadlock, so the window thread has to take the
    // branch above. The wait also keeps the reference to window valid until it is set.
    QMetaObject::invokeMethod(qApp, [&window] { window = openWindow(); }, Qt::BlockingQueuedConnection);
    if (!window)
        return result;
    result = MONITOR_Run(consoleFor(window));
    QMetaObject::invokeMethod(qApp, [window, result] { closeWindow(window, result); }, Qt::BlockingQueuedConnection);
    return result;
}
