#include "store/store_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace zentrova {

namespace {

class Worker {
public:
    quint64 post(std::function<void()> job) {
        quint64 place = 0;
        {
            std::unique_lock lock(mutex);
            place = ++posted;
            if (!ended) {
                if (!thread) {
                    start();
                }
                jobs.push_back(std::move(job));
                wake.notify_all();
                return place;
            }
            // Counted as done at once so that drain() never waits for it.
            ++done;
        }
        job();
        return place;
    }

    quint64 lastPosted() {
        std::unique_lock lock(mutex);
        return posted;
    }

    void drain() {
        std::unique_lock lock(mutex);
        const quint64 target = posted;
        idle.wait(lock, [&] { return done >= target || ended; });
    }

    // Called from the application object's destructor: the jobs already queued still run.
    void finish() {
        QThread* running = nullptr;
        {
            std::unique_lock lock(mutex);
            stopping = true;
            wake.notify_all();
            running = thread;
        }
        if (running) {
            running->wait();
            delete running;
        }
        std::unique_lock lock(mutex);
        thread = nullptr;
        ended = true;
        idle.notify_all();
    }

private:
    // Needs the lock.
    void start() {
        thread = QThread::create([this] { loop(); });
        thread->setObjectName(QStringLiteral("zentrova-store"));
        thread->start();
        qAddPostRoutine(&finishAtExit);
    }

    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return !jobs.empty() || stopping; });
                if (jobs.empty()) {
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
            // The job's captures (a whole profile list, say) are freed here, not on the window's thread.
            job = nullptr;
            std::unique_lock lock(mutex);
            ++done;
            idle.notify_all();
        }
    }

    static void finishAtExit();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    QThread* thread = nullptr;
    quint64 posted = 0;
    quint64 done = 0;
    bool stopping = false;
    bool ended = false;
};

Worker& worker() {
    // Never destroyed: the post routine ends the thread while Qt is still whole, and a job posted
    // later still finds the object.
    static Worker* instance = new Worker;
    return *instance;
}

void Worker::finishAtExit() {
    worker().finish();
}

} // namespace

quint64 StoreThread::post(std::function<void()> job) {
    return worker().post(std::move(job));
}

quint64 StoreThread::lastPosted() {
    return worker().lastPosted();
}

void StoreThread::drain() {
    worker().drain();
}

} // namespace zentrova
