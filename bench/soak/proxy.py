"""A TCP relay on loopback whose connections can all be cut at once: the
gateway talks to the front through it, so a cut is a connection loss seen by
both ends while the front process (and its book) lives on."""

import asyncio
import threading


class CuttableProxy:
    def __init__(self, listen_port, upstream_port):
        self.listen_port = listen_port
        self.upstream_port = upstream_port
        self._loop = asyncio.new_event_loop()
        self._writers = set()
        self._server = None
        self._thread = threading.Thread(target=self._loop.run_forever, daemon=True)

    def start(self):
        self._thread.start()
        self._call(self._listen())

    def cut(self):
        """Aborts every relayed connection (both sides); the listener stays open."""
        return self._call(self._cut())

    def stop(self):
        self._call(self._close())
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)

    def _call(self, coro):
        return asyncio.run_coroutine_threadsafe(coro, self._loop).result(10)

    async def _listen(self):
        self._server = await asyncio.start_server(self._relay, "127.0.0.1", self.listen_port)

    async def _cut(self):
        writers = list(self._writers)
        for w in writers:
            w.transport.abort()
        self._writers.clear()
        return len(writers) // 2

    async def _close(self):
        if self._server:
            self._server.close()
        await self._cut()

    async def _relay(self, client_reader, client_writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.upstream_port)
        except OSError:
            client_writer.transport.abort()  # front down: the client sees the loss at once
            return
        self._writers.update((client_writer, up_writer))
        await asyncio.gather(self._pipe(client_reader, up_writer), self._pipe(up_reader, client_writer))
        self._writers.discard(client_writer)
        self._writers.discard(up_writer)

    @staticmethod
    async def _pipe(reader, writer):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
        except (OSError, asyncio.CancelledError):
            pass
        finally:
            writer.transport.abort()
