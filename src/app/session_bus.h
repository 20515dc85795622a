#pragma once
// What the window needs of the desktop's message bus besides sending.
#include <QDBusConnection>

namespace kestrin {

// GUI thread. Qt hands every outgoing message to its own D-Bus thread, so a message sent
// just before the process ends with _exit could still be queued in the process. This
// asks the bus itself for a ping and waits for the answer (at most `timeoutMs`): the bus
// reads a connection's messages in order, so everything sent before has then reached it
// and is delivered whether or not this process goes on. Returns at once without a bus.
void settleBus(const QDBusConnection& bus, int timeoutMs = 1000);

}  // namespace kestrin
