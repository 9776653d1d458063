// Frames from the remote script debugger: the input is the byte stream the
// debugger tool sends on the TCP connection (16-bit lengths and messages).
// The engine's listener is connected to a stand-in server on the loopback
// address, with a real script system behind it, and handles every frame the
// bytes hold before the server closes.
#include "support/FakeDebugger.h"

#include "script/LuaScriptSystem.h"
#include "script/TCPDebugListener.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only the listening socket lives across inputs (it holds no memory).
    // The script system is made anew for every input and closed with it, so
    // whatever a frame allocates is freed by the end of the input and
    // libFuzzer's leak check after each input sees real leaks only.
    static FakeDebugger* server = new FakeDebugger;
    LuaScriptSystem system(false);
    system.loadString("answer = 42\nnested = { a = { b = { 1, 2, 3 } }, name = 'x' }\n"
                      "function f(x) local y = x * 2 return y end\n");

    TCPDebugListener listener;
    if (!listener.connect("127.0.0.1", server->port()) || !server->accept())
        return 0;
    {
        OsMutexLock guard(listener.getLock());
        listener.setScriptSystem(&system);
    }
    server->sendRaw(std::vector<uint8_t>(data, data + size));
    server->closeConnection();
    // Until the listener has read everything and seen the close (or a frame
    // made it close).
    for (int round = 0; round < 1000 && listener.isConnected(); ++round) {
        listener.receiveMessages();
    }
    {
        OsMutexLock guard(listener.getLock());
        listener.setScriptSystem(nullptr);
    }
    system.resume();
    return 0;
}
