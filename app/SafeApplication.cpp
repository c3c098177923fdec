// Central catch of exceptions thrown by event handlers.
#include "app/SafeApplication.h"

#include <H5Cpp.h>

#include <QDebug>

#include <exception>
#include <new>

namespace Tervane3 {

SafeApplication::SafeApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool SafeApplication::notify(QObject* receiver, QEvent* event)
{
    // Nothing may leave this function: an exception that reaches Qt's event loop ends the
    // process, and with it every unsaved gate and session. Reporting allocates too, which
    // can fail again when memory ran out: then the report is dropped, the program goes on.
    const auto report = [this](const QString& title, const QString& message, const char* prefix, bool logMessage = true) {
        try {
            if (logMessage)
                qCritical().noquote() << QString::fromLatin1(prefix) << message;
            else
                qCritical().noquote() << QString::fromLatin1(prefix);
            emit unhandledException(title, message);
        } catch (...) {
        }
    };
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        report(QStringLiteral("Out of Memory"),
               QStringLiteral("There was not enough memory to finish the last action. Close datasets or windows "
                              "that are not needed; the session can still be saved."),
               "Unhandled exception: out of memory:");
    } catch (const H5::Exception& e) {
        try {
            report(QStringLiteral("File / Data Error"),
                   QString::fromStdString(e.getFuncName()) + QStringLiteral(": ")
                       + QString::fromStdString(e.getDetailMsg()),
                   "Unhandled HDF5 exception:");
        } catch (...) {
        }
    } catch (const std::exception& e) {
        try {
            const char* what = e.what();
            report(QStringLiteral("Unexpected Error"), what ? QString::fromUtf8(what) : QString(),
                   "Unhandled exception:");
        } catch (...) {
        }
    } catch (...) {
        report(QStringLiteral("Unexpected Error"), QStringLiteral("An unknown error occurred."),
               "Unhandled non-standard exception", false);
    }
    return false;
}

} // namespace Tervane3
