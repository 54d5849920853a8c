// A program that ends while a worker waits for the main thread's answer: the worker asks the
// main thread a question whose answer is posted to the main loop, and the main thread, once the
// question has been asked, returns from main without running its loop again, as a program does
// when it quits with a still of an attached device under way. It prints "asked" once the
// question is out and "no answer" when the worker gave up; destroying the application waits for
// the worker, so a worker that waited for ever would keep the program from ending.
#include "app/capture/MainThread.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <cstdio>

using namespace kestrine;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::atomic<bool> asked = false;
    QThreadPool::globalInstance()->start([&asked] {
        const auto answer = MainThread::ask<int>([&asked](std::function<void(int)> give) {
            MainThread::post([give] { give(42); });
            asked = true;
        });
        std::printf("%s\n", answer ? "answer" : "no answer");
        std::fflush(stdout);
    });
    while (!asked)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("asked\n");
    std::fflush(stdout);
    return 0;
}
