/*
 * Takes and drops a login manager lock that blocks idle sleep. The lock is a file descriptor in
 * fd_, where -1 means none is held, so acquire can be repeated without taking a second lock and
 * release can run at any time.
 */
#include "app/IdleInhibitor.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

namespace vellicor::app {

bool IdleInhibitor::acquire(const QString& reason) {
    if (held()) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")))
        return false;
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    // The lock lasts as long as the descriptor it hands out stays open.
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("idle"), QStringLiteral("Vellicor"),
                     reason, QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid()) return false;
    // The reply closes its own descriptor when it goes out of scope, which would end the lock; the
    // duplicate keeps it open until release.
    fd_ = ::dup(reply.value().fileDescriptor());
    return fd_ >= 0;
}

void IdleInhibitor::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace vellicor::app
